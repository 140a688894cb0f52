#pragma once
// A listening TCP socket: IPv6 accepting IPv4 too, unless "TRACY_ONLY_IPV4" starts with 1; bound to
// every address, or to loopback when "TRACY_ONLY_LOCALHOST" starts with 1.
namespace kavo::network {

class Socket;

class ListenSocket {
 public:
  ListenSocket() = default;
  ~ListenSocket();
  ListenSocket(const ListenSocket&) = delete;
  ListenSocket& operator=(const ListenSocket&) = delete;

  bool Listen(unsigned short port, int backlog);
  // Waits 10 ms for a connection; a new Socket that the caller owns, or null.
  Socket* Accept();
  // The address family of the listening socket (AF_INET6 or AF_INET), 0 when there is none.
  int Family() const { return family; }

 private:
  int fd = -1;
  int family = 0;
};

}  // namespace kavo::network
