#pragma once
#include <sys/socket.h>

#include <cstdint>

namespace kavo::network {

// A printable IPv4 address.
struct IpAddress {
  IpAddress() = default;
  // Takes the address of an IPv4 socket address; other families leave it empty.
  void Set(const sockaddr& address);

  uint32_t number = 0;  // network byte order, as received
  char text[17] = {};   // dotted form, NUL-terminated
};

}  // namespace kavo::network
