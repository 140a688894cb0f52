#include "platform/privileged/privileged.h"

#include <spawn.h>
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
  for (const fbstring& argument : s.argv) args.push_back(const_cast<char*>(argument.c_str()));
  args.push_back(nullptr);
  // pkexec replaces the environment with a safe one of its own, so handing ours on exposes nothing to
  // the program; it needs it only to reach the session's authentication agent.
  pid_t child = -1;
  const int spawned = posix_spawn(&child, s.pkexec.c_str(), nullptr, nullptr, args.data(), environ);
  if (spawned != 0) {
    core::log()->error("privileged::run: could not start {}: {}", s.pkexec, std::strerror(spawned));
    return outcome::not_started;
  }
  int status = 0;
  pid_t waited = -1;
  do {
    waited = waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited != child) {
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
  }
  return "unknown";
}

}  // namespace kavo::platform::privileged
