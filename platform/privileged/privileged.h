#pragma once
// Administrator rights for one step. A root process does the step itself (no pkexec, no password);
// any other process runs the step's program through pkexec with an argument vector, started with
// posix_spawn, never a shell, and waits for it: the call blocks while pkexec asks for a password, so a
// caller on the UI thread runs it as a task, whose stop ends the wait. pkexec asks only through the
// session's graphical agent, never on a terminal (--disable-internal-agent, standard input /dev/null).
// Success is exit status 0. pkexec's own statuses 126 (the dialog was dismissed) and 127 (not
// authorised, or no authentication agent) and a missing pkexec are failures, each with one log line.
#include <functional>
#include <stop_token>

#include "core/fbstring.h"

namespace kavo::platform::privileged {

inline constexpr const char* default_pkexec = "/usr/bin/pkexec";

enum class outcome {
  succeeded,
  failed,          // the step or the program reported failure (its status is in the log)
  dismissed,       // pkexec 126
  not_authorised,  // pkexec 127
  no_pkexec,       // pkexec missing or not executable
  not_started,     // posix_spawn or waitpid failed
  stopped,         // the step's stop came first: pkexec was ended, or given up on
};

// After a stop, how long pkexec has to end on SIGTERM, and then on SIGKILL, before it is given up on (a
// program it runs as root cannot be signalled, but ends on its own).
inline constexpr int stop_grace_ms = 500;

struct step {
  // The program and its arguments, argv[0] an absolute path; each element reaches the program as one
  // argument whatever it holds.
  fbvector<fbstring> argv;
  // The same step done in this process, for a caller that is root already.
  std::function<bool()> as_root;
  // Seams for tests: pkexec's path, and whether this process counts as root (default: geteuid() == 0).
  fbstring pkexec = default_pkexec;
  std::function<bool()> is_root;
  // A stop ends the wait for pkexec: it gets SIGTERM, then SIGKILL, and run returns stopped.
  std::stop_token stop;
};

outcome run(const step& privileged_step);

// The log line's words for an outcome ("dismissed" ...).
const char* outcome_name(outcome result);

}  // namespace kavo::platform::privileged
