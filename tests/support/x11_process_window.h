#pragma once
// The X window of a program a test started, found as a user's tools find it: by the _NET_WM_PID that
// the program's toolkit sets on its top-level windows.
#include <sys/types.h>

namespace kavo::test {

// The mapped top-level window (a child of the root: no window manager reparents it on the test's
// server) whose _NET_WM_PID is `pid`; 0 when there is none or no display.
unsigned long window_of_process(pid_t pid);

}  // namespace kavo::test
