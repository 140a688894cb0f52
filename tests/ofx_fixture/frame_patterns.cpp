/*
 * Fills host images with a repeatable pattern and checks what a render made of them. The checks go
 * through rows or stored bytes, stop at the first mismatch and name it in the assertion result
 * they return, so the calling test decides between EXPECT and ASSERT.
 */
#include "tests/ofx_fixture/frame_patterns.h"

#include <cstring>
#include <limits>
#include <vector>

#include "OFX/api/ofx_image_effect.h"

namespace kavo::test {

void fill_pattern(ofx_host::host_image& image, int seed) {
  const auto& layout = image.layout();
  const int components = ofx_host::component_count(layout.components);
  for (int y = 0; y < layout.height; ++y) {
    uint8_t* row = image.row(layout.y1 + y);
    for (int x = 0; x < layout.width; ++x) {
      for (int c = 0; c < components; ++c) {
        // With a seed of 0 or more, k stays within 0 to 262. At x = 2, y = 1, c = 1 and seed 4 it
        // is (14 + 13 + 29 + 124) mod 263 = 180, which gives float 0.75, byte 180 or 16-bit 44820.
        const int k = (7 * x + 13 * y + 29 * c + 31 * seed) % 263;
        const size_t at = static_cast<size_t>(x) * static_cast<size_t>(components) + static_cast<size_t>(c);
        if (layout.depth == kOfxBitDepthFloat) {
          float value = static_cast<float>(k) / 200.0f - 0.15f;
          if ((x + 3 * y + c + seed) % 101 == 0) value = std::numeric_limits<float>::quiet_NaN();
          std::memcpy(row + at * 4, &value, 4);
        } else if (layout.depth == kOfxBitDepthByte) {
          row[at] = static_cast<uint8_t>(k % 256);
        } else {
          // The largest product, 262 * 249 = 65238, still fits in 16 bits, so no value wraps.
          const auto value = static_cast<uint16_t>(k * 249);
          std::memcpy(row + at * 2, &value, 2);
        }
      }
    }
  }
}

::testing::AssertionResult same_pixels(const ofx_host::host_image& source, const ofx_host::host_image& output) {
  const auto& layout = source.layout();
  for (int y = layout.y1; y < layout.y1 + layout.height; ++y)
    if (!source.row_equals(output, y)) return ::testing::AssertionFailure() << "row " << y << " differs";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult copied_rows_then_untouched(const ofx_host::host_image& source,
                                                      const ofx_host::host_image& output, int rows, uint8_t fill) {
  const auto& layout = source.layout();
  for (int i = 0; i < layout.height; ++i) {
    const int y = layout.y1 + i;
    // With rows = 0 the whole image must still hold the fill; with rows at or above the height
    // every row must be a copy.
    if (i < rows) {
      if (!source.row_equals(output, y)) return ::testing::AssertionFailure() << "row " << y << " was not copied";
      continue;
    }
    const uint8_t* row = output.row(y);
    for (size_t b = 0; b < output.row_size(); ++b)
      if (row[b] != fill) return ::testing::AssertionFailure() << "row " << y << " was written after the abort";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult padding_holds(ofx_host::host_image& image, uint8_t fill) {
  // One flag per stored byte, set for those that belong to a pixel row. Offsets come from the row
  // pointers, so the check does not depend on how the rows are laid out in the storage.
  std::vector<bool> pixel(image.storage().size(), false);
  const auto& layout = image.layout();
  for (int y = layout.y1; y < layout.y1 + layout.height; ++y) {
    const auto offset = static_cast<size_t>(image.row(y) - image.storage().data());
    for (size_t b = 0; b < image.row_size(); ++b) pixel[offset + b] = true;
  }
  for (size_t i = 0; i < pixel.size(); ++i)
    if (!pixel[i] && image.storage()[i] != fill)
      return ::testing::AssertionFailure() << "byte " << i << " outside the rows was written";
  return ::testing::AssertionSuccess();
}

}  // namespace kavo::test
