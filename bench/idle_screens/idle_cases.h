#pragma once
// The cases of bench_idle_screens, each run in a process of its own (the benchmark program run again
// with --case NAME): the shell's empty UI frame (the reference), and KavoDisplay's application object
// showing its start screen or "No signal" over the last picture of a silent connection. Each runs paced
// at 60 fps in a 1920x1080 window and prints one line "idle-case key=value ...": process CPU time per
// frame (user + system, every thread), wall time per frame and the frames counted.
#include <map>
#include <string>

namespace bench_idle {

inline constexpr int window_width = 1920;
inline constexpr int window_height = 1080;

// The child's side: "reference", "start_screen" or "no_signal", `frames` frames counted after the
// screen stands. 0 when the case ran and printed its line.
int run_case(const std::string& name, int frames);

// The parent's side: runs `self` for the case and returns its figures; empty when it failed.
std::map<std::string, double> measure_case(const std::string& self, const std::string& name, int frames);

}  // namespace bench_idle
