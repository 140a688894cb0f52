#include "OFX/src/KavoDisplayUtils.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/fs/path_parts.h"
#include "core/log/logger.h"

extern char** environ;

#ifndef KAVO_INSTALL_BINDIR
#define KAVO_INSTALL_BINDIR "/usr/local/bin"
#endif

using kavo::core::log;

namespace kd::KavoDisplayUtils {
namespace {

constexpr const char* program_name = "KavoDisplay";
// util-linux's setsid with --fork starts the program in a new session and exits at once: the host
// reaps it, and the application is nobody's child in the host, however long it runs.
constexpr const char* session_starter = "/usr/bin/setsid";

bool is_executable_file(const kavo::fbstring& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The host's environment without what makes the host's libraries load into the application.
std::vector<char*> launch_environment() {
  std::vector<char*> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.starts_with("LD_PRELOAD=") || text.starts_with("LD_LIBRARY_PATH=")) continue;
    out.push_back(*entry);
  }
  out.push_back(nullptr);
  return out;
}

struct spawn_setup {
  posix_spawn_file_actions_t files{};
  posix_spawnattr_t attributes{};
  bool files_ready = false;
  bool attributes_ready = false;

  spawn_setup() {
    files_ready = posix_spawn_file_actions_init(&files) == 0;
    attributes_ready = posix_spawnattr_init(&attributes) == 0;
  }
  ~spawn_setup() {
    if (files_ready) posix_spawn_file_actions_destroy(&files);
    if (attributes_ready) posix_spawnattr_destroy(&attributes);
  }
  spawn_setup(const spawn_setup&) = delete;
  spawn_setup& operator=(const spawn_setup&) = delete;

  // Standard input and output on /dev/null, every other descriptor closed; a new session, an empty
  // signal mask and default signal dispositions (a host may ignore SIGPIPE or SIGCHLD).
  bool prepare() {
    if (!files_ready || !attributes_ready) return false;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    return posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
           posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
           posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
           posix_spawn_file_actions_addclosefrom_np(&files, STDERR_FILENO + 1) == 0 &&
           posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) ==
               0 &&
           posix_spawnattr_setsigmask(&attributes, &none) == 0 && posix_spawnattr_setsigdefault(&attributes, &all) == 0;
  }
};

}  // namespace

kavo::fbstring find_kavo_display() {
  const kavo::fbstring installed = kavo::fs::combine(KAVO_INSTALL_BINDIR, program_name);
  if (is_executable_file(installed)) return installed;
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    const size_t end = rest.find(':');
    const std::string_view folder = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // A relative entry would resolve against the host's current folder: not a place to run programs from.
    if (folder.empty() || folder.front() != '/') continue;
    const kavo::fbstring candidate = kavo::fs::combine(kavo::fbstring(folder), program_name);
    if (is_executable_file(candidate)) return candidate;
  }
  return {};
}

int launch_kavo_display() {
  const kavo::fbstring program = find_kavo_display();
  if (program.empty()) {
    log()->error("KavoDisplayUtils::launch_kavo_display: {} was not found in {} or on PATH", program_name,
                 KAVO_INSTALL_BINDIR);
    return -1;
  }
  spawn_setup setup;
  if (!setup.prepare()) {
    log()->error("KavoDisplayUtils::launch_kavo_display: cannot prepare the launch of {}", program);
    return -1;
  }
  char* argv[] = {const_cast<char*>(session_starter), const_cast<char*>("--fork"), const_cast<char*>(program.c_str()),
                  const_cast<char*>("connect"), nullptr};
  std::vector<char*> environment = launch_environment();
  pid_t starter = -1;
  const int started = posix_spawn(&starter, session_starter, &setup.files, &setup.attributes, argv, environment.data());
  if (started != 0) {
    log()->error("KavoDisplayUtils::launch_kavo_display: cannot start {}: {}", program,
                 std::generic_category().message(started));
    return -1;
  }
  int status = 0;
  while (waitpid(starter, &status, 0) < 0) {
    if (errno == EINTR) continue;
    // ECHILD: the host reaps its children itself (or ignores SIGCHLD); the start went ahead.
    log()->info("KavoDisplayUtils::launch_kavo_display: started {} connect", program);
    return 0;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    log()->error("KavoDisplayUtils::launch_kavo_display: could not start {} (wait status {})", program, status);
    return -1;
  }
  log()->info("KavoDisplayUtils::launch_kavo_display: started {} connect", program);
  return 0;
}

}  // namespace kd::KavoDisplayUtils
