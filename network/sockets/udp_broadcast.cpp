/*
 * Sends datagrams to one fixed IPv4 address. Open makes the socket and stores the address; Send
 * then builds the target from that address and the port it is given.
 */
#include "network/sockets/udp_broadcast.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "network/sockets/socket_options.h"

namespace kavo::network {

UdpBroadcast::~UdpBroadcast() {
  if (sock != -1) close(sock);
}

bool UdpBroadcast::Open(const char* destination, unsigned short port) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(destination, socket_detail::port_text(port).c_str(), &hints, &list) != 0) return false;
  int chosen = -1;
  for (addrinfo* entry = list; entry && chosen == -1; entry = entry->ai_next) {
    const int fd = socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
    if (fd == -1) continue;
    socket_detail::suppress_sigpipe(fd);
    int on = 1;
    // Without SO_BROADCAST the system refuses to send to a broadcast address.
    if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) == -1) {
      close(fd);
      continue;
    }
    chosen = fd;
  }
  freeaddrinfo(list);
  if (chosen == -1) return false;
  in_addr parsed{};
  // getaddrinfo also accepts host names, but the stored address comes from this parse, so a name
  // such as "localhost" fails here.
  if (inet_pton(AF_INET, destination, &parsed) != 1) {
    close(chosen);
    return false;
  }
  // The old socket is replaced only now, so a failed Open leaves it in use.
  if (sock != -1) close(sock);
  sock = chosen;
  address = parsed.s_addr;
  return true;
}

int UdpBroadcast::Send(unsigned short port, const void* data, int len) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = address;
  return static_cast<int>(
      sendto(sock, data, static_cast<size_t>(len), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof(to)));
}

int UdpBroadcast::Close() {
  const int result = close(sock);
  sock = -1;
  return result;
}

}  // namespace kavo::network
