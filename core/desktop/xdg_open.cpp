#include "core/desktop/xdg_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <system_error>

#include "core/folders/url_encoding.h"
#include "core/fs/path_parts.h"
#include "core/log/logger.h"

extern char** environ;

namespace kavo::core::utils {
namespace {

constexpr const char* launcher = "xdg-open";

// The search execvp makes, done before the fork: between fork and exec only async-signal-safe calls
// are allowed, and execvp's search is not one of them.
std::string find_on_path(const char* name) {
  std::string search;
  if (const char* path = std::getenv("PATH")) {
    search = path;
  } else {
    search.resize(confstr(_CS_PATH, nullptr, 0));
    confstr(_CS_PATH, search.data(), search.size());
    search.resize(search.empty() ? 0 : search.size() - 1);
  }
  size_t start = 0;
  while (start <= search.size()) {
    size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    const std::string folder = end == start ? std::string(".") : search.substr(start, end - start);
    const std::string candidate = folder + "/" + name;
    struct stat info {};
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return {};
}

// Closes both ends of a pipe on every way out of the launch.
struct pipe_fds {
  int fd[2] = {-1, -1};
  bool open() { return pipe2(fd, O_CLOEXEC) == 0; }
  void close_end(int end) {
    if (fd[end] >= 0) close(fd[end]);
    fd[end] = -1;
  }
  ~pipe_fds() {
    close_end(0);
    close_end(1);
  }
};

[[noreturn]] void report_errno_and_exit(int fd, int code) {
  const int error = errno;
  ssize_t written;
  do written = write(fd, &error, sizeof error);
  while (written < 0 && errno == EINTR);
  _exit(code);
}

// Runs in the grandchild, between fork and exec: async-signal-safe calls only.
[[noreturn]] void exec_launcher(const char* program, char* const argv[], int error_fd) {
  // The application ignores SIGPIPE and its link threads block the signals it handles; both would be
  // inherited across exec and leave the desktop's handler deaf to them.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &plain, nullptr);
  const int null_fd = open("/dev/null", O_RDONLY);
  if (null_fd >= 0 && null_fd != STDIN_FILENO) {
    dup2(null_fd, STDIN_FILENO);
    close(null_fd);
  }
  execve(program, argv, environ);
  report_errno_and_exit(error_fd, 127);
}

// How a launch leaves xdg-open: to init, through a short-lived intermediate child, or as a child of
// this process that the caller reaps.
enum class launch_kind { detached, watched };

// Starts xdg-open; the pid of the intermediate (detached) or of xdg-open itself (watched), -1 when it
// could not start.
pid_t launch_xdg_open(const fbstring& argument, launch_kind kind) {
  if (argument.empty() || argument.front() == '-') {
    log()->error("utils::run_xdg_open: refused an empty argument or one starting with \"-\"");
    return -1;
  }
  const std::string program = find_on_path(launcher);
  if (program.empty()) {
    log()->error("utils::run_xdg_open: cannot start {}: not found on PATH", launcher);
    return -1;
  }
  char* argv[] = {const_cast<char*>(launcher), const_cast<char*>(argument.c_str()), nullptr};

  // The exec's errno comes back through this pipe; it closes without a word when the exec succeeds.
  pipe_fds report;
  if (!report.open()) {
    log()->error("utils::run_xdg_open: cannot prepare the launch: {}", std::generic_category().message(errno));
    return -1;
  }
  // Without GNOME or KDE, xdg-open runs the handler itself and stays until the browser or file manager
  // closes. A detached launch starts it from a short-lived intermediate child and leaves it to init,
  // which reaps it: the caller (often the UI thread) waits only for the intermediate, and no zombie
  // stays behind.
  const pid_t child = fork();
  if (child < 0) {
    log()->error("utils::run_xdg_open: cannot start {}: {}", launcher, std::generic_category().message(errno));
    return -1;
  }
  if (child == 0) {
    close(report.fd[0]);
    if (kind == launch_kind::detached) {
      const pid_t grandchild = fork();
      if (grandchild < 0) report_errno_and_exit(report.fd[1], 1);
      if (grandchild > 0) _exit(0);
    }
    exec_launcher(program.c_str(), argv, report.fd[1]);
  }
  report.close_end(1);

  if (kind == launch_kind::detached) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  int error = 0;
  ssize_t got;
  do got = read(report.fd[0], &error, sizeof error);
  while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof error)) {
    log()->error("utils::run_xdg_open: cannot start {}: {}", program, std::generic_category().message(error));
    if (kind == launch_kind::watched) {
      while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    return -1;
  }
  return child;
}

}  // namespace

bool run_xdg_open(const fbstring& argument) { return launch_xdg_open(argument, launch_kind::detached) >= 0; }

pid_t start_watched_xdg_open(const fbstring& argument) { return launch_xdg_open(argument, launch_kind::watched); }

watched_outcome watch_xdg_open(pid_t child) {
  int status = 0;
  pid_t ended;
  do ended = waitpid(child, &status, WNOHANG);
  while (ended < 0 && errno == EINTR);
  if (ended == 0) return {watched_state::running, 0};
  if (ended < 0) return {watched_state::opened, 0};
  if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    return {code == 0 ? watched_state::opened : watched_state::failed, code};
  }
  return {watched_state::failed, WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1};
}

fbstring file_url(const fbstring& path) {
  fbstring absolute = path;
  if (absolute.empty() || absolute.front() != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof(cwd)) == nullptr) {
      log()->error("utils::file_url: cannot read the current folder");
      return {};
    }
    absolute = fs::combine(cwd, path);
  }
  return "file://" + url_encode_path(absolute);
}

}  // namespace kavo::core::utils
