#pragma once
// kavo-ofx-host's --render-log: one line per rendered frame, "<frame index> <CLOCK_MONOTONIC ns>".
#include <cstdint>
#include <map>
#include <string>

namespace kavo::e2e {

// Frame index to its render time; whole lines only.
std::map<int64_t, int64_t> read_render_log(const std::string& path);

// The longest time between two frames rendered one after the other (0 with fewer than two).
int64_t longest_render_gap_ns(const std::map<int64_t, int64_t>& renders);

}  // namespace kavo::e2e
