/*
 * Turns a video frame description into the number of bytes to read from p_data, or into a refusal
 * text with a byte count of 0. The FourCC selects a row of one constant table, and the stride
 * check and the final product both work from that row. Nothing is kept between calls.
 */
#include "platform/ndi/frame_extent.h"

#include <fmt/format.h>

namespace kavo::platform::ndi {

namespace {

struct layout_row {
  NDIlib_FourCC_video_type_e fourcc;
  int bytes_per_pixel_in_a_row;  // of the first plane
  int planes_of_stride_x_yres;
};

// The refusal text in video_frame_extent lists these layouts by hand, so a new row needs its name
// added there too.
constexpr layout_row layout_table[] = {
    {NDIlib_FourCC_video_type_BGRA, 4, 1},
    {NDIlib_FourCC_video_type_UYVY, 2, 1},
    {NDIlib_FourCC_video_type_P216, 2, 2},
};

const layout_row* find_layout(NDIlib_FourCC_video_type_e fourcc) {
  for (const layout_row& row : layout_table) {
    if (row.fourcc == fourcc) return &row;
  }
  return nullptr;
}

}  // namespace

fbstring fourcc_text(std::uint32_t fourcc) {
  fbstring text;
  for (int shift = 0; shift < 32; shift += 8) {
    const auto c = static_cast<unsigned char>(fourcc >> shift);
    text += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
  }
  return text;
}

frame_extent video_frame_extent(const NDIlib_video_frame_v2_t& frame) {
  const layout_row* layout = find_layout(frame.FourCC);
  if (layout == nullptr) {
    return {0, fmt::format("FourCC {} (0x{:08x}) is not a layout this sender takes (BGRA, UYVY, P216)",
                           fourcc_text(static_cast<std::uint32_t>(frame.FourCC)),
                           static_cast<std::uint32_t>(frame.FourCC))};
  }
  if (frame.xres <= 0 || frame.yres <= 0) {
    return {0, fmt::format("frame size {}x{} is empty", frame.xres, frame.yres)};
  }
  // Widened before multiplying, so a huge xres cannot overflow int.
  const long long row_bytes = static_cast<long long>(frame.xres) * layout->bytes_per_pixel_in_a_row;
  // Since row_bytes is positive here, this also turns away zero and negative strides before the
  // casts to size_t below.
  if (frame.line_stride_in_bytes < row_bytes) {
    return {0,
            fmt::format("line stride {} is shorter than a {} row of {} pixels ({} bytes)", frame.line_stride_in_bytes,
                        fourcc_text(static_cast<std::uint32_t>(frame.FourCC)), frame.xres, row_bytes)};
  }
  if (frame.p_data == nullptr) return {0, "p_data is null"};
  // Padding counts on every row, the last included: P216 at 1920x1080 with stride 3840 gives 3840
  // x 1080 x 2 = 8294400 bytes.
  const std::size_t bytes = static_cast<std::size_t>(frame.line_stride_in_bytes) *
                            static_cast<std::size_t>(frame.yres) *
                            static_cast<std::size_t>(layout->planes_of_stride_x_yres);
  return {bytes, {}};
}

}  // namespace kavo::platform::ndi
