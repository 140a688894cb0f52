/*
 * Extracts an IPv4 address as number and text, clearing both first so a reused object keeps no old
 * address.
 */
#include "network/sockets/ip_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace kavo::network {

void IpAddress::Set(const sockaddr& address) {
  number = 0;
  text[0] = '\0';
  if (address.sa_family != AF_INET) return;
  sockaddr_in ipv4;
  std::memcpy(&ipv4, &address, sizeof(ipv4));
  number = ipv4.sin_addr.s_addr;
  inet_ntop(AF_INET, &ipv4.sin_addr, text, sizeof(text));
}

}  // namespace kavo::network
