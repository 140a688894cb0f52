/*
 * Holds the small helpers that the TCP and UDP sockets call around their system calls.
 */
#include "network/sockets/socket_options.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>

namespace kavo::network::socket_detail {

void suppress_sigpipe(int fd) {
#ifdef SO_NOSIGPIPE
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof(on));
#else
  (void)fd;
#endif
}

wait_result wait_for_input(int fd, int timeout_ms) {
  pollfd entry{fd, POLLIN, 0};
  while (true) {
    const int result = poll(&entry, 1, timeout_ms);
    if (result > 0) return wait_result::ready;
    if (result == 0) return wait_result::timed_out;
    // A signal only interrupts the wait; the next poll starts over with the full timeout_ms.
    if (errno != EINTR) return wait_result::failed;
  }
}

std::string port_text(unsigned short port) {
  // The longest text, "65535", needs 6 bytes with its terminator.
  char text[8];
  std::snprintf(text, sizeof(text), "%hu", port);
  return text;
}

}  // namespace kavo::network::socket_detail
