/*
 * Pins the wire format down by value: the byte layout of a default image_header, the surface
 * geometry and payload size worked out from its format and dimensions, and the conversions between
 * frame counts, rates and timecodes. Most tests walk a table of inputs with hand-worked results,
 * so a changed rule shows up as the one row that breaks it. The rate rule is checked through
 * several entry points, because get_time, from_frames and to_frames have to count at the same rate
 * to agree on a frame. The remaining tests cover copying, moving and enum texts.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "network/wire/fps_utils.h"
#include "network/wire/image_header.h"

namespace {
using namespace kavo::network;

// Copies the bytes out rather than casting the pointer, so the read is defined for any trivially
// copyable T and any alignment. Nothing checks the range: offset + sizeof(T) must stay within the
// header.
template <class T>
T read_at(const image_header& h, size_t offset) {
  T value;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(&h) + offset, sizeof(T));
  return value;
}

TEST(wire_format, default_header_holds_exactly_the_defaults) {
  // Dirty the memory first: the constructor must zero every byte, padding included.
  alignas(image_header) unsigned char storage[sizeof(image_header)];
  std::memset(storage, 0xAB, sizeof(storage));
  const auto* h = new (storage) image_header();
  const auto* bytes = reinterpret_cast<const uint8_t*>(h);
  // Sixteen bytes are compared: fourteen characters and the two zeros after them.
  EXPECT_EQ(std::memcmp(bytes, "ImageHeader037\0\0", 16), 0);
  for (size_t offset : {40u, 44u, 48u, 60u}) EXPECT_EQ(read_at<int32_t>(*h, offset), 1) << offset;
  EXPECT_EQ(read_at<uint64_t>(*h, 80), 0x0010000000000000ull);
  EXPECT_EQ(read_at<int64_t>(*h, 144), INT64_MIN);
  EXPECT_EQ(read_at<int64_t>(*h, 160), INT64_MIN);
  // Half-open byte ranges of the fields with a non-zero default. The loop below demands zero
  // everywhere else, so a field that gains such a default, or moves, needs its range changed here
  // and its value checked above.
  const std::pair<size_t, size_t> set_ranges[] = {{0, 15}, {40, 44}, {44, 48}, {48, 52}, {60, 64}, {80, 88}, {144, 152}, {160, 168}};
  for (size_t i = 0; i < sizeof(image_header); ++i) {
    bool is_default = false;
    for (auto [from, to] : set_ranges) is_default |= i >= from && i < to;
    if (!is_default) {
      ASSERT_EQ(bytes[i], 0) << "byte " << i;
    }
  }
  // Placement new built the header in a local array, so its destructor has to be called by hand.
  h->~image_header();
}

TEST(wire_format, surface_size_per_pixel_format) {
  struct row {
    pixel_format format;
    uint32_t width, height, bytes_per_pixel;
    int units, rows, unit_bytes;
  };
  // The expected units are not always pixels. V210 packs 6 pixels into 16 bytes, so 1920 pixels
  // make 5120 bytes, or 1280 units of 4. UYVY holds two pixels a unit, so the odd one of 1921 is
  // dropped. R12B takes 36 bits a pixel, rounded up to whole 32-bit words: 2 for one pixel. Planar
  // formats count their chroma as extra rows: NV12 at 1081 gives 1081 * 3 / 2 = 1621, rounded
  // down.
  const row table[] = {
      {pixel_format::RGB8U, 1920, 1080, 4, 1920, 1080, 4},
      {pixel_format::BGR8U, 1920, 1080, 11, 1920, 1080, 3},  // only the low 3 bits count
      {pixel_format::BGRA_2_10_10_10, 1920, 1080, 0, 1920, 1080, 4},
      {pixel_format::V210, 1920, 1080, 0, 1280, 1080, 4},
      {pixel_format::UYVY, 1921, 1080, 0, 960, 1080, 4},
      {pixel_format::R12B, 1, 1, 0, 2, 1, 4},
      {pixel_format::NV12, 1920, 1081, 0, 1920, 1621, 1},
      {pixel_format::P010, 1920, 1080, 0, 1920, 1620, 2},
      {pixel_format::P216, 1920, 1080, 0, 1920, 2160, 2},
      {pixel_format::YUV444P, 64, 64, 0, 64, 192, 1},
      {pixel_format::YUV444, 64, 64, 0, 64, 192, 2},
      {pixel_format::RGBA32, 8, 8, 0, 8, 8, 16},
      {pixel_format::RGBA16, 8, 8, 0, 8, 8, 8},
      {pixel_format::YUY2, 8, 8, 0, 8, 8, 2},
  };
  for (const auto& r : table) {
    image_header h;
    h.pixel_format = r.format;
    h.width = r.width;
    h.height = r.height;
    h.bytes_per_pixel = r.bytes_per_pixel;
    int units = 0, rows = 0, unit_bytes = 0;
    ASSERT_TRUE(h.get_surface_size(units, rows, unit_bytes)) << pixel_format_to_str(r.format);
    EXPECT_EQ(units, r.units) << pixel_format_to_str(r.format);
    EXPECT_EQ(rows, r.rows) << pixel_format_to_str(r.format);
    EXPECT_EQ(unit_bytes, r.unit_bytes) << pixel_format_to_str(r.format);
  }
  for (auto format : {pixel_format::Unknown, pixel_format::AJA_RGB12P, static_cast<pixel_format>(99)}) {
    image_header h;
    h.pixel_format = format;
    // Three times -7 sums to -21 only if the refused call left the outputs alone; a caller's
    // values survive a failure.
    int units = -7, rows = -7, unit_bytes = -7;
    EXPECT_FALSE(h.get_surface_size(units, rows, unit_bytes));
    EXPECT_EQ(units + rows + unit_bytes, -21);
    EXPECT_EQ(h.payload_size(), 0u);
  }
}

// The product is 2^15 * 2^15 * 2^4 = 2^34, which 32-bit arithmetic would cut to exactly 0.
TEST(wire_format, payload_size_does_not_wrap_at_32_bits) {
  image_header h;
  h.pixel_format = pixel_format::RGBA32;
  h.width = 32768;
  h.height = 32768;
  EXPECT_EQ(h.payload_size(), 32768ull * 32768ull * 16ull);
}

// Width and height are outside input: every value gives a defined answer, computed without overflow.
TEST(wire_format, surface_size_of_huge_dimensions_is_defined) {
  constexpr uint32_t max32 = std::numeric_limits<uint32_t>::max();
  constexpr uint64_t saturated = std::numeric_limits<uint64_t>::max();
  struct row {
    pixel_format format;
    uint32_t width, height;
    uint64_t payload;
  };
  // The payload is exact as long as it fits 64 bits and saturates beyond that: the last row needs
  // nearly 2^68 bytes. In the P010 row the order of the operations matters, since 1.5 x height is
  // rounded down to whole rows before the 2 bytes a unit are applied.
  const row table[] = {
      {pixel_format::NV12, 1, 2'900'000'000u, 4'350'000'000ull},  // 1.5 x height beyond 32 bits
      {pixel_format::P010, 1, max32, uint64_t{max32} * 3 / 2 * 2},
      {pixel_format::YUV444, 1, 0x8000'0000u, 0x8000'0000ull * 3 * 2},
      {pixel_format::P216, 0x10000, max32, 0x10000ull * 2 * (2ull * max32)},
      {pixel_format::R12B, max32, 1, (36ull * max32 + 31) / 32 * 4},
      {pixel_format::RGBA32, max32, max32, saturated},
  };
  for (const auto& r : table) {
    image_header h;
    h.pixel_format = r.format;
    h.width = r.width;
    h.height = r.height;
    EXPECT_EQ(h.payload_size(), r.payload) << pixel_format_to_str(r.format) << " " << r.width << "x" << r.height;
    int units = -7, rows = -7, unit_bytes = -7;
    // Each row has a unit or row count above INT_MAX, so the geometry is refused although
    // payload_size still answers.
    EXPECT_FALSE(h.get_surface_size(units, rows, unit_bytes)) << "counts beyond an int have no usable geometry";
    EXPECT_EQ(units + rows + unit_bytes, -21);
  }
}

TEST(wire_format, timecode_and_frame_count_convert_both_ways) {
  struct row {
    uint32_t frames;
    double rate;
    const char* text;
  };
  // At 29.97 the labels :00 and :01 are skipped at each minute except every tenth, so frame 1800
  // is 00:01:00:02 and ten minutes hold 18000 - 9 * 2 = 17982 frames. At 59.94 four labels are
  // skipped. An hour is 6 * 17982 = 107892 frames, the factor in the day row.
  const row table[] = {
      {1800, 29.97, "00:01:00:02"},   {3598, 29.97, "00:02:00:02"}, {17982, 29.97, "00:10:00:00"},
      {0, 29.97, "00:00:00:00"},      {3600, 59.94, "00:01:00:04"}, {90000, 25, "01:00:00:00"},
      {2'160'000, 25, "24:00:00:00"},  // hours are kept in a byte, not wrapped at 24
      {24 * 107'892, 29.97, "00:00:00:00"},  // drop-frame counts wrap at a day
      {47, 24, "00:00:01:23"},
  };
  for (const auto& r : table) {
    EXPECT_STREQ(timecode::from_frames(r.frames, r.rate).to_string(), r.text) << r.frames << " @ " << r.rate;
  }
  for (double rate : {23.976, 24.0, 25.0, 29.97, 30.0, 50.0, 59.94, 60.0}) {
    // The counts sit on both sides of the drop-frame minute and ten-minute steps. The largest
    // stays below a day at each rate; a drop-frame count of a day or more wraps and would not come
    // back.
    for (uint32_t count : {0u, 1u, 1799u, 1800u, 17981u, 17982u, 107891u, 1'000'000u}) {
      const timecode tc = timecode::from_frames(count, rate);
      EXPECT_EQ(tc.to_frames(rate), count) << count << " @ " << rate;
    }
  }
}

TEST(wire_format, get_time_prefers_the_time_field_and_falls_back_to_the_timecode) {
  image_header h;
  EXPECT_EQ(h.get_time(), 0.0);  // unset time, no timecode
  h.fps = fps::fps_29_97;
  h.timecode = timecode::from_string("00:01:00:02");
  // The fallback is a frame count at the header's rate, not seconds.
  EXPECT_EQ(h.get_time(), 1800.0);
  h.timecode = timecode::from_string("00:10:00:00");
  EXPECT_EQ(h.get_time(), 17982.0);
  h.time = 42.5;
  EXPECT_EQ(h.get_time(), 42.5);
  // NaN counts as a set time and is passed through; it does not bring the timecode back.
  h.time = std::nan("");
  EXPECT_TRUE(std::isnan(h.get_time()));
}

TEST(wire_format, unusable_rates_count_as_24) {
  const double inf = std::numeric_limits<double>::infinity();
  struct row {
    int32_t fps_value;
    double override_rate;
  };
  // Below one frame a second too: paced at 1e-3 fps, the display thread would wait up to 2000 s a frame.
  const row table[] = {{-1, 0},      {-1000, 0}, {10, 0},      {11, 0},      {9, std::nan("")},
                       {9, -5},      {9, inf},   {9, 5000},    {9, 0.9999},  {9, 1e-3},
                       {9, 1e-300},  {9, 5e-324}, {0, 0}};
  for (const auto& r : table) {
    image_header h;
    h.fps = static_cast<fps>(r.fps_value);
    h.fps_value = r.override_rate;
    h.timecode = timecode::from_string("00:00:02:05");
    // 00:00:02:05 is 2 * 24 + 5 = 53 frames, a result that only a rate of 24 gives.
    EXPECT_EQ(h.get_time(), 53.0) << r.fps_value << " / " << r.override_rate;
    EXPECT_STREQ(timecode::from_frames(53, r.override_rate).to_string(), "00:00:02:05");
  }
  EXPECT_EQ(fps_utils::counting_rate(fps::fps_override, 1.0), 1.0);
  EXPECT_STREQ(timecode::from_frames(10, 1.0).to_string(), "00:00:10:00");
}

TEST(wire_format, one_rate_rule_for_rates_and_timecodes) {
  const double inf = std::numeric_limits<double>::infinity();
  // Rates from 1 to 240 are kept, both ends included. Anything outside becomes 24 rather than the
  // nearest bound, so 240.01 counts as 24, not 240.
  const struct {
    double rate;
    double counted;
    const char* frame_53;  // timecode of frame 53 at that rate
  } table[] = {
      {std::nan(""), 24, "00:00:02:05"}, {-1, 24, "00:00:02:05"},      {0, 24, "00:00:02:05"},
      {0.5, 24, "00:00:02:05"},          {1e-300, 24, "00:00:02:05"},  {1, 1, "00:00:53:00"},
      {24, 24, "00:00:02:05"},           {240, 240, "00:00:00:53"},
      {240.01, 24, "00:00:02:05"},       {1000, 24, "00:00:02:05"},    {inf, 24, "00:00:02:05"},
      {-inf, 24, "00:00:02:05"},         {DBL_MAX, 24, "00:00:02:05"},
  };
  for (const auto& row : table) {
    EXPECT_EQ(fps_utils::counting_rate(row.rate), row.counted) << row.rate;
    EXPECT_EQ(fps_utils::counting_rate(fps::fps_override, row.rate), row.counted) << row.rate;
    EXPECT_STREQ(timecode::from_frames(53, row.rate).to_string(), row.frame_53) << row.rate;
    EXPECT_EQ(timecode::from_string(row.frame_53).to_frames(row.rate), 53u) << row.rate;
  }
  // With no override in play the enumerator decides: fps_60 gives its own rate, while fps_max has
  // none and falls back to 24.
  EXPECT_EQ(fps_utils::counting_rate(fps::fps_max, 0), 24.0);
  EXPECT_EQ(fps_utils::counting_rate(fps::fps_60, 0), 60.0);
}

TEST(wire_format, timecode_text_parsing) {
  const timecode expected{1, 2, 3, 4};
  EXPECT_EQ(timecode::from_string("01:02:03:04"), expected);
  EXPECT_EQ(timecode::from_string("01:02:03.04"), expected);
  // Exactly four numeric fields are needed, and one bad field zeroes the whole result. A failed
  // parse therefore looks the same as 00:00:00:00. The list type is spelled out because nullptr
  // among the strings keeps it from being deduced.
  for (const char* bad : std::initializer_list<const char*>{"01:02", "", "a:b:c:d", "01:02:03", "01:02:03.04.05", "1:2:3:4:5", "01:x2:03:04", nullptr}) {
    EXPECT_TRUE(timecode::from_string(bad).is_zero()) << (bad ? bad : "null");
  }
  EXPECT_EQ(timecode::from_string("300:00:00:00").hours, 300 % 256);
}

TEST(wire_format, copy_clamps_metadata_and_move_resets_the_source) {
  image_header source;
  source.width = 1920;
  source.height = 1080;
  source.time = 7;
  source.audio.size = 64;
  // Both the block count and the text length exceed what the header can hold; copy_from must cut
  // them to 4 and 256.
  source.metadata_count = 9;
  source.metadata[0].text_length = 300;
  std::memset(source.metadata[0].text, 'm', sizeof(source.metadata[0].text));
  source.metadata[0].value_c = 0x1234;

  image_header copy;
  copy.copy_from(source);
  EXPECT_EQ(copy.metadata_count, 4);
  EXPECT_EQ(copy.metadata[0].text_length, 256);
  EXPECT_EQ(copy.metadata[0].text[255], 'm');
  EXPECT_EQ(copy.metadata[0].value_c, 0x1234);
  EXPECT_EQ(copy.width, 1920u);
  EXPECT_EQ(copy.audio.size, 64u);

  image_header moved;
  // The source is read afterwards on purpose: move_from promises its state. That state is not the
  // constructor's, since the magic is gone and the fields that default to 1 are not all restored.
  moved.move_from(std::move(source));
  EXPECT_EQ(moved.width, 1920u);
  EXPECT_FALSE(source.has_magic());
  EXPECT_EQ(source.width, 0u);
  EXPECT_EQ(source.time, 0.0);
  EXPECT_EQ(source.audio.reserved_32, 0);
  EXPECT_EQ(source.reserved_160, INT64_MIN);
  // Only the count marks the blocks as unused, so readers must go by it and not by the block
  // contents.
  EXPECT_EQ(source.metadata_count, 0);
  EXPECT_EQ(source.metadata[0].text[0], 'm');  // blocks keep their bytes
  EXPECT_EQ(static_cast<int32_t>(source.pixel_format), 0);
}

// For a value without a name the _to_str functions give an empty string and the _desc functions
// give "Unknown". Callers can print either without a null check.
TEST(wire_format, enum_texts) {
  EXPECT_STREQ(fps_desc(fps::fps_none), "0");
  EXPECT_STREQ(fps_desc(static_cast<fps>(11)), "Unknown");
  EXPECT_STREQ(primaries_to_str(static_cast<primaries>(3)), "");
  EXPECT_STREQ(primaries_desc(static_cast<primaries>(3)), "Unknown");
  EXPECT_FALSE(primaries_is_valid(static_cast<primaries>(3)));
  EXPECT_STREQ(frame_flags_to_str(static_cast<frame_flags>(4096 | 8192)), "");
  EXPECT_FALSE(frame_flags_is_valid(static_cast<frame_flags>(3)));
  EXPECT_TRUE(frame_flags_is_valid(frame_flags::watchdog));
  EXPECT_STREQ(signal_eotf_desc(signal_eotf::Unknown), "Unknown");
  EXPECT_STREQ(pixel_format_desc(pixel_format::Unknown), "Unknown");
  EXPECT_STREQ(pixel_format_desc(pixel_format::V210), "YCbCr 4:2:2 10bit V210");
  EXPECT_STREQ(color_space_desc(color_space::unknown), "Unknown");
  EXPECT_STREQ(bit_depth_desc(bit_depth::depth_10bit), "10bit");

  pixel_format format = pixel_format::Unknown;
  EXPECT_TRUE(pixel_format_from_str("P216", format));
  EXPECT_EQ(format, pixel_format::P216);
  // Names are matched case-sensitively.
  EXPECT_FALSE(pixel_format_from_str("p216", format));
  EXPECT_EQ(format, pixel_format::P216);  // untouched on a miss
  signal_eotf eotf = signal_eotf::Bt709;
  EXPECT_TRUE(signal_eotf_from_str("St2084", eotf));
  EXPECT_EQ(eotf, signal_eotf::St2084);
}
}  // namespace
