#pragma once
// The CPU form of the compaction: nearest-pixel sampling of the frame at the small size, the frame's
// bottom row becoming the payload's top row (OpenFX images start at the bottom, the wire format at the
// top), each pixel as 8-bit blue, green, red and 255 (the fourth byte only with 4 bytes per pixel).
// Values are clamped to 0..1 (NaN counts as 0), scaled by 255 and truncated. The sampling ratios are
// single-precision, as the display application's GPU compaction takes them.
#include <cstdint>
#include <vector>

#include "OFX/src/ProcessorBase.h"

struct compact_target {
  uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  int bytes_per_pixel = 4;
};

// The source column of each target column, and the source row of each target row (counted from the
// frame's bottom row).
struct compact_sampling {
  std::vector<int> columns;
  std::vector<int> rows;
};
compact_sampling compact_sampling_for(const frame_view& source, const compact_target& target);

// Target rows [first_row, end_row).
void compact_rows(const frame_view& source, const compact_target& target, const compact_sampling& sampling,
                  int first_row, int end_row);
