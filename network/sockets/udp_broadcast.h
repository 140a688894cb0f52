#pragma once
// A UDP sender to one IPv4 (broadcast) address.
#include <cstdint>

namespace kavo::network {

class UdpBroadcast {
 public:
  UdpBroadcast() = default;
  ~UdpBroadcast();
  UdpBroadcast(const UdpBroadcast&) = delete;
  UdpBroadcast& operator=(const UdpBroadcast&) = delete;

  // `address` is a dotted IPv4 address, such as a subnet's broadcast address.
  bool Open(const char* address, unsigned short port);
  int Send(unsigned short port, const void* data, int len);
  int Close();

 private:
  int sock = -1;
  uint32_t address = 0;  // network byte order
};

}  // namespace kavo::network
