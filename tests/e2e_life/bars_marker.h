#pragma once
// Which frame of kavo-ofx-host's moving bars a row of pixels shows. The bars carry a marker column,
// 8 source pixels wide, brighter than any bar (255 against the bars' 235 at most), that steps 8 pixels
// a frame: frame i has it at x = 8 i mod width. Its place tells the frame's index modulo width / 8,
// at the source's size or scaled (the window's picture, a scaled NDI frame).
#include <cstdint>
#include <optional>
#include <vector>

namespace kavo::e2e {

// The frames after which the marker is back at the left edge.
inline int bars_marker_period(int source_width) { return source_width / 8; }

// From the smallest of the three channels of each pixel of a row: the frame index modulo the period,
// for a row of `row.size()` pixels showing a picture `source_width` wide. None when the row shows no
// single marker (another picture, a screen without the bars).
std::optional<int> bars_frame_slot(const std::vector<int>& smallest_channel, int source_width);

// How many frames lie from slot `from` to slot `to` going forward (0 .. period - 1).
int bars_slots_forward(int from, int to, int period);

}  // namespace kavo::e2e
