/*
 * Shrinks a float frame to 8-bit pixels on the CPU in two steps. compact_sampling_for works out
 * once which source column and row each target pixel reads, and compact_rows then fills a range of
 * target rows from those tables. Calls for separate row ranges write separate bytes and only read
 * the tables.
 */
#include "OFX/src/cpu_compaction.h"

#include <algorithm>

namespace {

// A NaN fails both comparisons and becomes 0: converting a NaN to an integer is undefined.
inline uint8_t to_byte(float value) {
  // The scaled value is truncated, not rounded: 0.5 gives 127.5 and so 127, and only 1.0 or more
  // gives 255.
  const float clamped = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
  return static_cast<uint8_t>(clamped * 255.0f);
}

}  // namespace

compact_sampling compact_sampling_for(const frame_view& source, const compact_target& target) {
  compact_sampling s;
  // An empty size leaves both tables empty, so compact_rows must then be given no rows.
  if (target.width <= 0 || target.height <= 0 || source.width <= 0 || source.height <= 0) return s;
  const float x_ratio = static_cast<float>(source.width) / static_cast<float>(target.width);
  const float y_ratio = static_cast<float>(source.height) / static_cast<float>(target.height);
  s.columns.resize(static_cast<size_t>(target.width));
  // From 1920 to 960 columns the ratio is 2, so column 5 reads 10. The min keeps a product rounded
  // up in single precision inside the row.
  for (int j = 0; j < target.width; ++j)
    s.columns[static_cast<size_t>(j)] = std::min(static_cast<int>(static_cast<float>(j) * x_ratio), source.width - 1);
  s.rows.resize(static_cast<size_t>(target.height));
  for (int i = 0; i < target.height; ++i)
    s.rows[static_cast<size_t>(i)] = std::max(source.height - 1 - static_cast<int>(static_cast<float>(i) * y_ratio), 0);
  return s;
}

void compact_rows(const frame_view& source, const compact_target& target, const compact_sampling& sampling,
                  int first_row, int end_row) {
  const int components = source.components;
  // One component: an alpha image, shown as grey.
  constexpr int red = 0;
  const int green = components >= 3 ? 1 : 0;
  const int blue = components >= 3 ? 2 : 0;
  const int bpp = target.bytes_per_pixel;
  const auto* base = reinterpret_cast<const uint8_t*>(source.pixels);
  for (int i = first_row; i < end_row; ++i) {
    // row_bytes is a stride in bytes, so the row is found from a byte pointer.
    const auto* row = reinterpret_cast<const float*>(
        base + static_cast<ptrdiff_t>(sampling.rows[static_cast<size_t>(i)]) * source.row_bytes);
    // Target rows are packed without padding.
    uint8_t* out = target.data + static_cast<ptrdiff_t>(i) * target.width * bpp;
    for (int j = 0; j < target.width; ++j, out += bpp) {
      const float* pixel = row + static_cast<ptrdiff_t>(sampling.columns[static_cast<size_t>(j)]) * components;
      out[0] = to_byte(pixel[blue]);
      out[1] = to_byte(pixel[green]);
      out[2] = to_byte(pixel[red]);
      if (bpp >= 4) out[3] = 255;
    }
  }
}
