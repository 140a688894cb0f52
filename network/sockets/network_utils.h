#pragma once
#include <string>
#include <vector>

namespace kavo::network {

struct network_utils {
  // The dotted IPv4 address of every interface that has one, in the system's order (loopback
  // included, an address on two interfaces twice); empty when the interfaces cannot be listed.
  static std::vector<std::string> getLocalIPAddresses();
};

}  // namespace kavo::network
