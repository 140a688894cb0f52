/*
 * Receives IPv4 datagrams on one port. Listen sets up and binds a new socket before it gives up
 * the old one, so a failed call leaves the earlier listener working. Read waits with poll, then
 * takes a single datagram into the member buffer.
 */
#include "network/sockets/udp_listen.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "network/sockets/socket_options.h"

namespace kavo::network {

UdpListen::~UdpListen() {
  if (sock != -1) close(sock);
}

bool UdpListen::Listen(unsigned short port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd == -1) return false;
  socket_detail::suppress_sigpipe(fd);
  int on = 1;
  // Set before bind, where it takes effect; a failure here is ignored and bind decides.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) == -1) {
    close(fd);
    return false;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == -1) {
    close(fd);
    return false;
  }
  if (sock != -1) close(sock);
  sock = fd;
  return true;
}

const char* UdpListen::Read(size_t& len, IpAddress& from, int timeout_ms) {
  if (socket_detail::wait_for_input(sock, timeout_ms) != socket_detail::wait_result::ready) return nullptr;
  sockaddr_storage sender{};
  socklen_t sender_length = sizeof(sender);
  // A datagram longer than 2048 bytes is cut to that size and its rest is lost. An empty one gives
  // a non-null pointer with len 0.
  const ssize_t got = recvfrom(sock, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&sender), &sender_length);
  if (got < 0) {
    len = 0;
    return nullptr;
  }
  len = static_cast<size_t>(got);
  from.Set(*reinterpret_cast<const sockaddr*>(&sender));
  return buffer;
}

int UdpListen::Close() {
  const int result = close(sock);
  sock = -1;
  return result;
}

}  // namespace kavo::network
