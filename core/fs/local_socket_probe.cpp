/*
 * Turns a path into a Unix socket address, tries one connect and sorts errno into a verdict. The
 * path overload builds on the address overload and drops the connection.
 */
#include "core/fs/local_socket_probe.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kavo::fs {

bool local_socket_address(const fbstring& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  // The terminating zero needs a byte too: with Linux's 108-byte sun_path, the longest path is 107
  // bytes.
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

local_socket_probe probe_local_socket(const sockaddr_un& address, int& connected) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return local_socket_probe::failed;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
    connected = fd;
    return local_socket_probe::live;
  }
  // Saved before close, which may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (error == ECONNREFUSED) return local_socket_probe::dead;
  if (error == ENOENT) return local_socket_probe::gone;
  if (error == EAGAIN) return local_socket_probe::busy;
  return local_socket_probe::failed;
}

local_socket_probe probe_local_socket(const fbstring& path) {
  sockaddr_un address{};
  if (!local_socket_address(path, address)) return local_socket_probe::failed;
  // Stays -1 unless the probe is live, so only a real descriptor is closed below.
  int connected = -1;
  const local_socket_probe found = probe_local_socket(address, connected);
  if (connected >= 0) ::close(connected);
  return found;
}

}  // namespace kavo::fs
