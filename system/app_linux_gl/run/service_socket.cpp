#include "system/app_linux_gl/run/service_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "core/fs/path_parts.h"

namespace kavo::shell {
namespace {

fbstring errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// Our own folder, never one another user prepared: a socket in it is trusted to be ours.
bool ensure_private_folder(const fbstring& folder, fbstring& error) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot create " + folder + ": " + errno_text(errno);
    return false;
  }
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    error = folder + " is not a folder";
    return false;
  }
  if (info.st_uid != ::getuid()) {
    error = folder + " belongs to another user";
    return false;
  }
  if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
    error = "cannot make " + folder + " private: " + errno_text(errno);
    return false;
  }
  return true;
}

bool make_address(const fbstring& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// A socket file that refuses connections and is ours was left by an instance that died.
bool is_dead_socket_of_ours(const fbstring& path, const sockaddr_un& address) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != ::getuid()) return false;
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  const bool refused = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 &&
                       errno == ECONNREFUSED;
  ::close(probe);
  return refused;
}

bool bind_and_listen(int fd, const sockaddr_un& address) {
  return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 && ::listen(fd, 8) == 0;
}

}  // namespace

bool check_in_service_socket(const fbstring& service_name, service_socket& socket, fbstring& error) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') {
    error = "XDG_RUNTIME_DIR is not set";
    return false;
  }
  const fbstring folder = fs::combine(runtime, "kavodisplay");
  if (!ensure_private_folder(folder, error)) return false;
  const fbstring path = fs::combine(folder, service_name);
  sockaddr_un address{};
  if (!make_address(path, address)) {
    error = path + " is too long for a socket name";
    return false;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = "cannot create a socket: " + errno_text(errno);
    return false;
  }
  bool bound = bind_and_listen(fd, address);
  if (!bound && errno == EADDRINUSE) {
    if (!is_dead_socket_of_ours(path, address)) {
      ::close(fd);
      error = path + " is held by a running instance (or is not a socket of ours)";
      return false;
    }
    ::unlink(path.c_str());
    bound = bind_and_listen(fd, address);
  }
  if (!bound) {
    error = "cannot bind " + path + ": " + errno_text(errno);
    ::close(fd);
    return false;
  }
  socket = {fd, path};
  return true;
}

void check_out_service_socket(service_socket& socket) {
  if (socket.fd < 0) return;
  ::close(socket.fd);
  ::unlink(socket.path.c_str());
  socket = {};
}

}  // namespace kavo::shell
