#include "platform/privileged/privileged.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/log/logger.h"

extern char** environ;

namespace kavo::platform::privileged {
namespace {

// pkexec's documented statuses for its own failures; anything else is the program's status.
constexpr int pkexec_dismissed = 126;
constexpr int pkexec_not_authorised = 127;

constexpr const char* no_text_agent = "--disable-internal-agent";

enum class child_end { ended, stopped, lost };

// Reaps `child` if it has ended; false while it runs.
bool reaped(pid_t child, int& status, bool& lost) {
  pid_t waited = -1;
  do {
    waited = waitpid(child, &status, WNOHANG);
  } while (waited < 0 && errno == EINTR);
  lost = waited < 0;
  return waited == child;
}

// Whether `fd` becomes readable within `timeout_ms` (-1: no limit).
bool readable_within(int fd, int timeout_ms) {
  pollfd watched{fd, POLLIN, 0};
  int ready = -1;
  do {
    ready = poll(&watched, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

// Waits for `child` to end, or for `stop`: then the child gets SIGTERM and, after a grace, SIGKILL, and is
// given up on after a second grace. A pidfd says when the child ended; an eventfd, written by the stop's
// callback, when the stop came.
child_end wait_for_child(pid_t child, const std::stop_token& stop, int& status) {
  bool lost = false;
  // Through syscall: Debian 12's <sys/pidfd.h> declares pidfd_open without C linkage.
  const int child_fd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  const int stop_fd = eventfd(0, EFD_CLOEXEC);
  if (child_fd < 0 || stop_fd < 0) {
    // No pidfd (a kernel before 5.3): the child and the stop are looked at every tick.
    if (child_fd >= 0) close(child_fd);
    if (stop_fd >= 0) close(stop_fd);
    while (!reaped(child, status, lost)) {
      if (lost) return child_end::lost;
      if (stop.stop_requested()) {
        kill(child, SIGKILL);
        return child_end::stopped;
      }
      poll(nullptr, 0, 100);
    }
    return child_end::ended;
  }
  // Declared before the callback, so the descriptors close only once the callback can no longer write.
  struct descriptors_closed_last {
    int child, stop;
    ~descriptors_closed_last() {
      close(child);
      close(stop);
    }
  } closed_last{child_fd, stop_fd};
  std::stop_callback wake(stop, [stop_fd] {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(stop_fd, &one, sizeof one);
  });
  pollfd watched[2] = {{child_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  child_end end = child_end::ended;
  while (true) {
    if (reaped(child, status, lost)) break;
    if (lost) {
      end = child_end::lost;
      break;
    }
    if (poll(watched, 2, -1) < 0 && errno != EINTR) {
      end = child_end::lost;
      break;
    }
    if ((watched[1].revents & POLLIN) == 0) continue;
    end = child_end::stopped;
    bool gone = false;
    for (const int signal : {SIGTERM, SIGKILL}) {
      kill(child, signal);
      if (readable_within(child_fd, stop_grace_ms) && reaped(child, status, lost)) {
        gone = true;
        break;
      }
    }
    if (!gone) core::log()->warn("privileged::run: pkexec (pid {}) did not end when asked; left to end alone", child);
    break;
  }
  return end;
}

outcome run_through_pkexec(const step& s) {
  if (s.argv.empty() || s.argv.front().empty() || s.argv.front().front() != '/') {
    core::log()->error("privileged::run: the program must be given by absolute path");
    return outcome::not_started;
  }
  if (access(s.pkexec.c_str(), X_OK) != 0) {
    core::log()->error("privileged::run: {} is missing or not executable ({}), so {} cannot get administrator rights",
                       s.pkexec, std::strerror(errno), s.argv.front());
    return outcome::no_pkexec;
  }
  std::vector<char*> args;
  args.push_back(const_cast<char*>(s.pkexec.c_str()));
  // Without a graphical agent pkexec would ask for the password on the terminal the application was
  // started from, where nobody looks; it answers 127 instead.
  args.push_back(const_cast<char*>(no_text_agent));
  for (const fbstring& argument : s.argv) args.push_back(const_cast<char*>(argument.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // pkexec replaces the environment with a safe one of its own, so handing ours on exposes nothing to
  // the program; it needs it only to reach the session's authentication agent.
  pid_t child = -1;
  const int spawned = posix_spawn(&child, s.pkexec.c_str(), &files, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) {
    core::log()->error("privileged::run: could not start {}: {}", s.pkexec, std::strerror(spawned));
    return outcome::not_started;
  }
  int status = 0;
  switch (wait_for_child(child, s.stop, status)) {
    case child_end::ended: break;
    case child_end::stopped:
      core::log()->info("privileged::run: stopped waiting for {} to run {}", s.pkexec, s.argv.front());
      return outcome::stopped;
    case child_end::lost:
      core::log()->error("privileged::run: lost {}: {}", s.pkexec, std::strerror(errno));
      return outcome::not_started;
  }
  if (!WIFEXITED(status)) {
    core::log()->error("privileged::run: {} ended by signal {}", s.pkexec, WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return outcome::failed;
  }
  switch (WEXITSTATUS(status)) {
    case 0:
      return outcome::succeeded;
    case pkexec_dismissed:
      core::log()->error("privileged::run: the request for administrator rights to run {} was dismissed", s.argv.front());
      return outcome::dismissed;
    case pkexec_not_authorised:
      core::log()->error("privileged::run: not authorised to run {} with administrator rights, or no authentication "
                         "agent is running",
                         s.argv.front());
      return outcome::not_authorised;
    default:
      core::log()->error("privileged::run: {} failed with exit status {}", s.argv.front(), WEXITSTATUS(status));
      return outcome::failed;
  }
}

}  // namespace

outcome run(const step& s) {
  const bool root = s.is_root ? s.is_root() : geteuid() == 0;
  if (root) {
    if (!s.as_root) {
      core::log()->error("privileged::run: no step to run as root");
      return outcome::failed;
    }
    return s.as_root() ? outcome::succeeded : outcome::failed;
  }
  return run_through_pkexec(s);
}

const char* outcome_name(outcome result) {
  switch (result) {
    case outcome::succeeded: return "succeeded";
    case outcome::failed: return "failed";
    case outcome::dismissed: return "dismissed";
    case outcome::not_authorised: return "not authorised";
    case outcome::no_pkexec: return "no pkexec";
    case outcome::not_started: return "not started";
    case outcome::stopped: return "stopped";
  }
  return "unknown";
}

}  // namespace kavo::platform::privileged
