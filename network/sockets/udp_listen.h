#pragma once
// A UDP receiver on one port of every local IPv4 address, broadcasts included. Each listener has a
// datagram buffer of its own, so listeners on different threads do not overwrite each other's data.
#include <cstddef>

#include "network/sockets/ip_address.h"

namespace kavo::network {

class UdpListen {
 public:
  static constexpr size_t datagram_bytes = 2048;

  UdpListen() = default;
  ~UdpListen();
  UdpListen(const UdpListen&) = delete;
  UdpListen& operator=(const UdpListen&) = delete;

  bool Listen(unsigned short port);
  // Waits up to timeout_ms for a datagram: null on a time-out (len and from untouched); otherwise the
  // datagram (valid until this listener's next Read), its length in `len` and its sender in `from`.
  // A failed receive gives null with len 0.
  const char* Read(size_t& len, IpAddress& from, int timeout_ms);
  int Close();

 private:
  int sock = -1;
  char buffer[datagram_bytes];
};

}  // namespace kavo::network
