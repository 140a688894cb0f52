#include "system/app_linux_gl/run/service_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "core/fs/local_socket_probe.h"
#include "core/fs/name_lock.h"
#include "core/fs/path_parts.h"
#include "system/app_linux_gl/run/open_request_message.h"

namespace kavo::shell {
namespace {

using fs::local_socket_probe;

using socket_clock = std::chrono::steady_clock;

fbstring socket_errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// Our own folder, never one another user prepared: a socket in it is trusted to be ours.
bool ensure_private_folder(const fbstring& folder, fbstring& error) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot create " + folder + ": " + socket_errno_text(errno);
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
    error = "cannot make " + folder + " private: " + socket_errno_text(errno);
    return false;
  }
  return true;
}

class socket_fd {
 public:
  explicit socket_fd(int fd) : fd_(fd) {}
  ~socket_fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  socket_fd(const socket_fd&) = delete;
  socket_fd& operator=(const socket_fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

bool bind_and_listen(int fd, const sockaddr_un& address) {
  return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 && ::listen(fd, 16) == 0;
}

bool is_socket_of_ours(const fbstring& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::getuid();
}

int remaining_ms(socket_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - socket_clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

bool wait_for_socket(int fd, short events, socket_clock::time_point deadline) {
  pollfd entry{fd, events, 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, remaining_ms(deadline));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// The request, the end of it, and the answer, all before `deadline`. `try_again` tells an instance
// that closed the connection without a word (it had no room for one more peer, or let this one give way
// to another) from one that took no request or gave no answer in time.
bool hand_over_request(int fd, const fbstring& request, socket_clock::time_point deadline, bool& try_again,
                       fbstring& error) {
  try_again = false;
  size_t sent = 0;
  while (sent < request.size()) {
    if (!wait_for_socket(fd, POLLOUT, deadline)) {
      error = "the running instance took no request within 3 s";
      return false;
    }
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      try_again = n < 0 && (errno == EPIPE || errno == ECONNRESET);
      error = "sending the request failed: " + socket_errno_text(errno);
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  fbstring answer;
  char buffer[16];
  while (answer.size() < open_request_answer.size()) {
    if (!wait_for_socket(fd, POLLIN, deadline)) {
      error = "the running instance did not answer within 3 s";
      return false;
    }
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) break;
    answer.append(buffer, static_cast<size_t>(n));
  }
  if (answer != open_request_answer) {
    try_again = answer.empty();
    error = "the running instance closed without answering";
    return false;
  }
  return true;
}

// The pause before a launch tries again after its connection was closed unanswered or found the
// instance's queue full.
constexpr auto forward_retry_pause = std::chrono::milliseconds(25);

}  // namespace

namespace {

check_in_result check_in_once(const fbstring& service_name, const fbstring& request,
                              socket_clock::time_point deadline, service_socket& socket, bool& try_again,
                              fbstring& error) {
  try_again = false;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') {
    error = "XDG_RUNTIME_DIR is not set";
    return check_in_result::no_runtime_folder;
  }
  const fbstring folder = fs::combine(runtime, "kavodisplay");
  if (!ensure_private_folder(folder, error)) return check_in_result::folder_not_ours;
  const fbstring path = fs::combine(folder, service_name);
  const fbstring lock_path = path + ".lock";
  sockaddr_un address{};
  if (!fs::local_socket_address(path, address)) {
    error = path + " is too long for a socket name";
    return check_in_result::failed;
  }
  socket_fd listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listening.get() < 0) {
    error = "cannot create a socket: " + socket_errno_text(errno);
    return check_in_result::failed;
  }
  int connected = -1;
  {
    const fs::name_lock lock(lock_path);
    if (!lock.held()) {
      error = lock.error();
      return check_in_result::failed;
    }
    bool bound = bind_and_listen(listening.get(), address);
    // The name is removed only by its holder's check-out, which waits for this lock: "gone" cannot
    // come twice.
    for (int attempt = 0; !bound && errno == EADDRINUSE && attempt < 2; ++attempt) {
      const local_socket_probe found = fs::probe_local_socket(address, connected);
      if (found == local_socket_probe::live) break;
      if (found == local_socket_probe::busy) {
        // A full queue is an instance busy with other peers, not a dead one: its listener empties it.
        error = path + " is held by an instance that takes no connection";
        try_again = true;
        return check_in_result::not_answering;
      }
      if (found == local_socket_probe::failed || (found == local_socket_probe::dead && !is_socket_of_ours(path))) {
        error = path + " is not a socket of ours";
        return check_in_result::failed;
      }
      if (found == local_socket_probe::dead) ::unlink(path.c_str());  // left by an instance that died
      bound = bind_and_listen(listening.get(), address);
    }
    if (connected < 0) {
      if (!bound) {
        error = "cannot bind " + path + ": " + socket_errno_text(errno);
        return check_in_result::failed;
      }
      socket = {listening.release(), path, lock_path};
      return check_in_result::checked_in;
    }
  }
  // The answer is waited for outside the lock: a slow instance holds up no other launch's check-in.
  const socket_fd peer(connected);
  if (!hand_over_request(peer.get(), request, deadline, try_again, error))
    return check_in_result::not_answering;
  return check_in_result::forwarded;
}

}  // namespace

check_in_result check_in_service_socket(const fbstring& service_name, const fbstring& request, service_socket& socket,
                                        fbstring& error) {
  // An instance that closes a launch's connection unanswered, or whose queue is full, has not taken its
  // request: the launch tries again, check-in and all (the instance may have ended meanwhile), until
  // its time is up, and never becomes a second display only because the instance was busy with other
  // peers.
  const socket_clock::time_point deadline = socket_clock::now() + forward_answer_timeout;
  for (;;) {
    bool try_again = false;
    const check_in_result result = check_in_once(service_name, request, deadline, socket, try_again, error);
    if (result != check_in_result::not_answering || !try_again ||
        socket_clock::now() + forward_retry_pause >= deadline)
      return result;
    std::this_thread::sleep_for(forward_retry_pause);
  }
}

void check_out_service_socket(service_socket& socket) {
  if (socket.fd < 0) return;
  {
    const fs::name_lock lock(socket.lock_path);
    ::close(socket.fd);
    // With ours closed, a socket there that still takes connections is a newer instance's (one that
    // found ours dead while this one was on its way out); a file's identity would not tell, as the
    // file system may give the new socket the old one's inode.
    if (fs::probe_local_socket(socket.path) != local_socket_probe::live) ::unlink(socket.path.c_str());
  }
  socket = {};
}

const char* check_in_result_text(check_in_result result) {
  switch (result) {
    case check_in_result::checked_in: return "checked in";
    case check_in_result::forwarded: return "handed to the running instance";
    case check_in_result::no_runtime_folder: return "no runtime folder";
    case check_in_result::folder_not_ours: return "the folder is not ours";
    case check_in_result::not_answering: return "nobody answering";
    case check_in_result::failed: return "failed";
  }
  return "unknown";
}

}  // namespace kavo::shell
