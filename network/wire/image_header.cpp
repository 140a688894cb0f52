/*
 * Fills, copies and empties the raw frame header and works out how large its payload is. One
 * switch, in geometry_of, maps the pixel format to units per row, rows and bytes per unit;
 * get_surface_size narrows those counts to int, while payload_size multiplies them for limit
 * checks, so the two cannot disagree about a format. Copying goes field by field with the metadata
 * counts clamped, and moving is a copy followed by a reset of the source. get_time falls back on
 * the timecode, counted at the header's rate.
 */
#include "network/wire/image_header.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <limits>
#include <utility>

#include "network/wire/fps_utils.h"

namespace kavo::network {

const signal_info signal_info::rec709_full{color_space::rec709, signal_range::full};
const signal_info signal_info::rec709_video{color_space::rec709, signal_range::video};
const signal_info signal_info::ccir601_full{color_space::ccir601, signal_range::full};
const signal_info signal_info::ccir601_video{color_space::ccir601, signal_range::video};
const signal_info signal_info::rec2020_full{color_space::rec2020, signal_range::full};
const signal_info signal_info::rec2020_video{color_space::rec2020, signal_range::video};

const float image_header::ycbcr_offset_full[3] = {0.0f, -0.5f, -0.5f};
const float image_header::ycbcr_scale_full[3] = {1.0f, 1.0f, 1.0f};
// Video range in 10-bit codes, with the offset added before the scale: luma 940 gives (940 - 64) /
// 876 = 1 and chroma 960 gives (960 - 512) / 896 = 0.5.
const float image_header::ycbcr_offset_video[3] = {-64.0f / 1023.0f, -512.0f / 1023.0f, -512.0f / 1023.0f};
const float image_header::ycbcr_scale_video[3] = {1023.0f / 876.0f, 1023.0f / 896.0f, 1023.0f / 896.0f};

image_header::image_header() {
  // Has to come first: it overwrites the whole object, so any default set earlier would be lost.
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
  std::memcpy(magic, image_header_magic, sizeof(magic));
  pixel_format = network::pixel_format::RGB8U;
  signal_format = network::pixel_format::RGB8U;
  color_space = network::color_space::rec709;
  signal_range = network::signal_range::full;
  signal_eotf = network::signal_eotf::Bt709;
  primaries = network::primaries::rec709;
  fps = network::fps::fps_none;
  // Marks the time as unset. Zero would not do, because get_time takes it as a real time.
  time = DBL_MIN;
  audio = audio_header{};
  reserved_160 = INT64_MIN;
}

// Bytes outside the copied fields keep what the destination held: padding, metadata blocks past
// the count and text past its length.
void image_header::copy_from(const image_header& other) {
  if (&other == this) return;
  std::memcpy(magic, other.magic, sizeof(magic));
  width = other.width;
  height = other.height;
  bytes_per_pixel = other.bytes_per_pixel;
  reserved_28 = other.reserved_28;
  reserved_32 = other.reserved_32;
  flags = other.flags;
  pixel_format = other.pixel_format;
  signal_format = other.signal_format;
  color_space = other.color_space;
  signal_range = other.signal_range;
  signal_eotf = other.signal_eotf;
  primaries = other.primaries;
  fps = other.fps;
  fps_value = other.fps_value;
  time = other.time;
  send_time_us = other.send_time_us;
  pair_id = other.pair_id;
  timecode = other.timecode;
  reserved_108 = other.reserved_108;
  audio.size = other.audio.size;
  audio.frames = other.audio.frames;
  audio.sample_rate = other.audio.sample_rate;
  audio.bits_per_sample = other.audio.bits_per_sample;
  audio.channels = other.audio.channels;
  audio.reserved_32 = other.audio.reserved_32;
  audio.reserved_40 = other.audio.reserved_40;
  reserved_160 = other.reserved_160;
  std::memcpy(reserved_168, other.reserved_168, sizeof(reserved_168));
  // A count beyond the four blocks, or a text beyond its 256 bytes, must never index past the arrays.
  metadata_count = std::min<uint8_t>(other.metadata_count, 4);
  for (size_t i = 0; i < metadata_count; ++i) {
    metadata_block& to = metadata[i];
    const metadata_block& from = other.metadata[i];
    to.value_a = from.value_a;
    to.value_b = from.value_b;
    to.value_c = from.value_c;
    to.value_d = from.value_d;
    to.text_length = std::min<uint16_t>(from.text_length, sizeof(to.text));
    std::memcpy(to.text, from.text, to.text_length);
  }
  reserved_1233 = other.reserved_1233;
  std::memcpy(reserved_1240, other.reserved_1240, sizeof(reserved_1240));
  std::memcpy(reserved_1272, other.reserved_1272, sizeof(reserved_1272));
  reserved_1288 = other.reserved_1288;
  reserved_1292 = other.reserved_1292;
  reserved_1296 = other.reserved_1296;
  reserved_1304 = other.reserved_1304;
}

void image_header::move_from(image_header&& other) {
  if (&other == this) return;
  copy_from(other);
  // The source is left failing every receiver's magic check; its metadata blocks keep their bytes.
  std::memset(other.magic, 0, sizeof(other.magic));
  // Clears offsets 16 to 67, from width to fps, in one go, which leaves the pixel format Unknown
  // and payload_size at 0. A field moved out of that span would drop out of this reset.
  std::memset(static_cast<void*>(&other.width), 0, offsetof(image_header, padding_68) - offsetof(image_header, width));
  other.fps_value = 0.0;
  // Zero counts as set, so get_time on an emptied header gives 0 without looking at the timecode.
  other.time = 0.0;
  other.send_time_us = 0;
  other.pair_id = 0;
  other.timecode = {};
  other.reserved_108 = 0;
  other.audio = audio_header{};
  other.audio.reserved_32 = 0;
  other.reserved_160 = INT64_MIN;
  std::memset(other.reserved_168, 0, sizeof(other.reserved_168));
  other.metadata_count = 0;
  other.reserved_1233 = 0;
  std::memset(other.reserved_1240, 0, sizeof(other.reserved_1240));
  std::memset(other.reserved_1272, 0, sizeof(other.reserved_1272));
  other.reserved_1288 = 0;
  other.reserved_1292 = 0;
  other.reserved_1296 = 0;
  other.reserved_1304 = 0;
}

namespace {

struct surface_geometry {
  uint64_t units_per_row = 0;
  uint64_t rows = 0;
  uint64_t bytes_per_unit = 0;
};

// The payload geometry in 64-bit integers: width and height are outside input, and no row count of any
// 32-bit size may overflow on its way (a height of 4e9 times 1.5 does not fit 32 bits).
bool geometry_of(const image_header& h, surface_geometry& g) {
  using pf = network::pixel_format;
  const uint64_t w = h.width;
  const uint64_t rows = h.height;
  g = {w, rows, 0};
  switch (h.pixel_format) {
    case pf::RGB8U:
    // Only 0 to 7 can come out; 0 makes the payload size 0, which frame_fits refuses.
    case pf::BGR8U: g.bytes_per_unit = h.bytes_per_pixel & 7; break;
    case pf::BGRA_2_10_10_10:
    case pf::RGBA_10_10_10_2: g.bytes_per_unit = 4; break;
    // Rows are padded to whole groups of 48 pixels, each 32 words of 4 bytes: width 1920 makes 40
    // groups and 5120 bytes, width 1280 makes 27 groups and 3456 bytes.
    case pf::V210: g.units_per_row = ((w + 47) / 48) * 32, g.bytes_per_unit = 4; break;
    case pf::UYVY: g.units_per_row = w / 2, g.bytes_per_unit = 4; break;
    case pf::BGRA_32F:
    case pf::RGBA32: g.bytes_per_unit = 16; break;
    // 36 bits a pixel, rounded up to whole 32-bit words: width 1920 takes 2160 words, or 8640
    // bytes.
    case pf::R12B: g.units_per_row = (36 * w + 31) / 32, g.bytes_per_unit = 4; break;
    // 4:2:0: the chroma planes add half the luma rows, rounded down.
    case pf::NV12:
    case pf::YUV420P: g.rows = rows * 3 / 2, g.bytes_per_unit = 1; break;
    case pf::YUV420P10LE:
    case pf::P010: g.rows = rows * 3 / 2, g.bytes_per_unit = 2; break;
    case pf::P216:
    // 4:2:2 chroma holds as many samples as luma, so it counts as a second set of full-width rows.
    case pf::YUV422P10LE: g.rows = 2 * rows, g.bytes_per_unit = 2; break;
    case pf::YUV422P: g.rows = 2 * rows, g.bytes_per_unit = 1; break;
    case pf::YUV444P: g.rows = 3 * rows, g.bytes_per_unit = 1; break;
    case pf::YUV444: g.rows = 3 * rows, g.bytes_per_unit = 2; break;
    case pf::YUY2: g.bytes_per_unit = 2; break;
    case pf::RGBA16: g.bytes_per_unit = 8; break;
    // Unknown and AJA_RGB12P end here, as does a value outside the enum.
    default: return false;
  }
  return true;
}

}  // namespace

bool image_header::get_surface_size(int& units_per_row, int& rows, int& bytes_per_unit) const {
  surface_geometry g;
  if (!geometry_of(*this, g)) return false;
  // A count that does not fit the outputs has no geometry a caller could use.
  constexpr uint64_t int_max = static_cast<uint64_t>(std::numeric_limits<int>::max());
  // bytes_per_unit needs no check, being 16 at most. The product of the three may still exceed an
  // int, so a byte size is better taken from payload_size.
  if (g.units_per_row > int_max || g.rows > int_max) return false;
  units_per_row = static_cast<int>(g.units_per_row);
  rows = static_cast<int>(g.rows);
  bytes_per_unit = static_cast<int>(g.bytes_per_unit);
  return true;
}

uint64_t image_header::payload_size() const {
  surface_geometry g;
  if (!geometry_of(*this, g)) return 0;
  // Saturates instead of wrapping, so no header can claim a small payload through an overflow.
  uint64_t row_bytes = 0, total = 0;
  // RGBA32 with both sides at 4294967295 would need about 2^68 bytes; the result is then
  // UINT64_MAX, far above max_payload_bytes.
  if (__builtin_mul_overflow(g.units_per_row, g.bytes_per_unit, &row_bytes) ||
      __builtin_mul_overflow(row_bytes, g.rows, &total))
    return std::numeric_limits<uint64_t>::max();
  return total;
}

double image_header::get_time() const {
  if (!(time == DBL_MIN)) return time;  // NaN is "set" too
  const double rate = fps_utils::counting_rate(fps, fps_value);
  // Timecode 00:00:02:05 at fps_25 gives 2 * 25 + 5 = 55.
  return static_cast<double>(timecode.to_frames(rate));
}

bool image_header::has_magic() const {
  return std::memcmp(magic, image_header_magic, image_header_magic_compared) == 0;
}

}  // namespace kavo::network
