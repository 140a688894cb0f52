#pragma once
// Starts the display application for the plug-in's "Open Display..." button. The program is the
// installed KavoDisplay (the install prefix's bin/, else the first on PATH); it gets the one argument
// "connect", and a running application takes that request itself.
#include "core/fbstring.h"

namespace kd::KavoDisplayUtils {

// 0 when the application was started; -1 (and a log line) when it was not found or did not start.
// The application runs in a session of its own, with standard input and output on /dev/null, none of
// the host's other descriptors and without the host's LD_PRELOAD and LD_LIBRARY_PATH; the host never
// waits for it and is left no child to reap.
int launch_kavo_display();

// Where launch_kavo_display finds the program; "" when it finds none.
kavo::fbstring find_kavo_display();

}  // namespace kd::KavoDisplayUtils
