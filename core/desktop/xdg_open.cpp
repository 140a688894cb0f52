#include "core/desktop/xdg_open.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/folders/url_encoding.h"
#include "core/fs/path_parts.h"
#include "core/log/logger.h"

extern char** environ;

namespace kavo::core::utils {
namespace {

constexpr const char* launcher = "xdg-open";

// Owns the spawn attributes for the one call.
struct spawn_actions {
  posix_spawn_file_actions_t actions{};
  bool ready = false;
  spawn_actions() { ready = posix_spawn_file_actions_init(&actions) == 0; }
  ~spawn_actions() {
    if (ready) posix_spawn_file_actions_destroy(&actions);
  }
  spawn_actions(const spawn_actions&) = delete;
  spawn_actions& operator=(const spawn_actions&) = delete;
};

}  // namespace

bool run_xdg_open(const fbstring& argument) {
  if (argument.empty() || argument.front() == '-') {
    log()->error("utils::run_xdg_open: refused an empty argument or one starting with \"-\"");
    return false;
  }
  spawn_actions files;
  if (!files.ready || posix_spawn_file_actions_addopen(&files.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0) {
    log()->error("utils::run_xdg_open: cannot prepare the launch");
    return false;
  }
  char* argv[] = {const_cast<char*>(launcher), const_cast<char*>(argument.c_str()), nullptr};
  pid_t pid = -1;
  const int started = posix_spawnp(&pid, launcher, &files.actions, nullptr, argv, environ);
  if (started != 0) {
    log()->error("utils::run_xdg_open: cannot start {}: {}", launcher, std::generic_category().message(started));
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      log()->error("utils::run_xdg_open: lost {}: {}", launcher, std::generic_category().message(errno));
      return false;
    }
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // The argument is left out: a URL or mail draft may carry what does not belong in a log.
    log()->error("utils::run_xdg_open: {} failed (wait status {})", launcher, status);
    return false;
  }
  return true;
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
