/*
 * Opens a listening TCP socket and hands out accepted connections. Listen tries IPv6 first and
 * falls back to IPv4 when the lookup or socket creation fails, but not when bind fails. Accept
 * polls briefly and wraps a new connection in a Socket.
 */
#include "network/sockets/listen_socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "network/sockets/socket.h"
#include "network/sockets/socket_options.h"

namespace kavo::network {
namespace {

// Looks at the first character only, so "10" counts as set too.
bool env_starts_with_1(const char* name) {
  const char* value = std::getenv(name);
  return value && value[0] == '1';
}

int addrinfo_and_socket_for_family(unsigned short port, int family, addrinfo** result) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  // With a null host, AI_PASSIVE yields the wildcard address; without it the lookup gives
  // loopback.
  if (!env_starts_with_1("TRACY_ONLY_LOCALHOST")) hints.ai_flags = AI_PASSIVE;
  if (getaddrinfo(nullptr, socket_detail::port_text(port).c_str(), &hints, result) != 0) return -1;
  const int fd = socket((*result)->ai_family, SOCK_STREAM, 0);
  if (fd == -1) {
    freeaddrinfo(*result);
    *result = nullptr;
  }
  return fd;
}

}  // namespace

ListenSocket::~ListenSocket() {
  if (fd != -1) close(fd);
}

bool ListenSocket::Listen(unsigned short port, int backlog) {
  addrinfo* list = nullptr;
  family = 0;
  if (!env_starts_with_1("TRACY_ONLY_IPV4")) fd = addrinfo_and_socket_for_family(port, AF_INET6, &list);
  if (fd == -1) {
    fd = addrinfo_and_socket_for_family(port, AF_INET, &list);
    if (fd == -1) return false;
  }
  family = list->ai_family;
  int off = 0;
  // Zero lets an IPv6 socket also take IPv4 clients; on an IPv4 socket the call fails and the
  // result is ignored.
  setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off));
  int on = 1;
  // Has to be set before bind to affect it.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  if (bind(fd, list->ai_addr, list->ai_addrlen) == -1) {
    freeaddrinfo(list);
    close(fd);
    fd = -1;
    family = 0;
    return false;
  }
  const int listened = listen(fd, backlog);
  freeaddrinfo(list);
  if (listened == -1) {
    close(fd);
    fd = -1;
    family = 0;
    return false;
  }
  return true;
}

Socket* ListenSocket::Accept() {
  if (fd == -1) return nullptr;
  pollfd entry{fd, POLLIN, 0};
  // Waits at most 10 ms, so a null result may just mean that no client came yet.
  if (poll(&entry, 1, 10) <= 0) return nullptr;
  const int accepted = accept(fd, nullptr, nullptr);
  if (accepted == -1) return nullptr;
  socket_detail::suppress_sigpipe(accepted);
  return new Socket(accepted);
}

}  // namespace kavo::network
