#pragma once
#include <sys/types.h>

#include "core/fbstring.h"

namespace kavo::core::utils {

// Starts `xdg-open <argument>`, found through PATH, detached with stdin from /dev/null, and returns at
// once: xdg-open may stay as long as the handler it runs. True when it started; a launch that could not
// start (no xdg-open on PATH, an exec that fails) is false and one log line. What the handler makes of
// the argument is not knowable here. An argument starting with "-" is refused before anything starts.
bool run_xdg_open(const fbstring& argument);

// Starts `xdg-open <argument>` as run_xdg_open does, but as a child of this process, so that its exit
// status tells whether the desktop opened the argument (xdg-open ends with a status other than 0 when
// no handler is set up or the handler failed). The child's pid, to be given to watch_xdg_open until it
// has ended; -1 when it could not start (logged as run_xdg_open logs it).
pid_t start_watched_xdg_open(const fbstring& argument);

enum class watched_state { running, opened, failed };
struct watched_outcome {
  watched_state state = watched_state::running;
  int exit_code = 0;  // xdg-open's status when it failed; 128 + the signal that ended it
};
// Looks without waiting whether the child started by start_watched_xdg_open has ended, and reaps it
// when it has. A child that cannot be looked at any more (reaped elsewhere) counts as opened: nothing
// is known against it.
watched_outcome watch_xdg_open(pid_t child);

// "file://" + the percent-encoded absolute form of `path` ("/" kept); relative paths are taken against
// the current folder. "" when the current folder cannot be read.
fbstring file_url(const fbstring& path);

}  // namespace kavo::core::utils
