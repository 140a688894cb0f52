#pragma once
// The wire vocabulary of the frame header. Values are 32-bit signed integers on the wire; the text form
// of a value is its enumerator name, case-sensitive.
#include <cstdint>

namespace kavo::network {

enum class fps : int32_t {
  fps_none = 0,
  fps_23_98 = 1,
  fps_24 = 2,
  fps_25 = 3,
  fps_29_97 = 4,
  fps_30 = 5,
  fps_50 = 6,
  fps_59_94 = 7,
  fps_60 = 8,
  fps_override = 9,
  fps_max = 10,
};

enum class pixel_format : int32_t {
  Unknown = 0,
  RGB8U = 1,
  BGR8U = 2,
  // Packed 10-bit words, little-endian. Format 3 is GL's BGRA with UNSIGNED_INT_2_10_10_10_REV: blue in
  // bits 0-9, green 10-19, red 20-29, alpha 30-31 (what the plug-in's GPU processors write). Format 4 is
  // its mirror, GL's RGBA with UNSIGNED_INT_10_10_10_2: red in bits 22-31, green 12-21, blue 2-11,
  // alpha 0-1.
  BGRA_2_10_10_10 = 3,
  RGBA_10_10_10_2 = 4,
  V210 = 5,
  UYVY = 6,
  BGRA_32F = 7,
  R12B = 8,
  NV12 = 9,
  P216 = 10,
  YUV444P = 11,
  YUV420P = 12,
  YUV420P10LE = 13,
  YUV422P = 14,
  YUV422P10LE = 15,
  YUY2 = 16,
  RGBA16 = 17,
  RGBA32 = 18,
  P010 = 19,
  YUV444 = 20,
  AJA_RGB12P = 21,
};

enum class color_space : int32_t { unknown = -1, ccir601 = 0, rec709 = 1, rec2020 = 2 };

enum class primaries : int32_t {
  unknown = -1,
  ccir601 = 0,
  rec709 = 1,
  rec2020 = 2,
  p3_dci = 4,
  p3_d60 = 5,
  p3_d65 = 6,
  aces_cc = 7,
  aces_cct = 8,
  davinci_wg = 9,
};

enum class signal_range : int32_t { full = 0, video = 1 };

enum class signal_eotf : int32_t {
  Bt709 = 0,
  Gamma22 = 1,
  Gamma28 = 2,
  Linear = 3,
  Log = 4,
  sRgb = 5,
  Bt2020 = 6,
  St2084 = 7,
  Hlg = 8,
  Unknown = 9,
};

enum class bit_depth : int32_t {
  depth_none = 0,
  depth_8bit = 8,
  depth_10bit = 10,
  depth_12bit = 12,
  depth_16bit = 16,
  depth_32bit = 32,
};

enum class frame_flags : uint32_t {
  none = 0,
  flip_y = 1,
  do_not_sync = 2,
  flip_rgb = 4,
  flip_rgba = 8,
  downsampled = 16,
  sdi_signal = 32,
  interlaced_tt = 64,
  interlaced_bt = 128,
  watchdog = 256,
  rotate_90_cw = 512,
  rotate_90_ccw = 1024,
  stereo_sbs = 2048,
  stereo_left = 4096,
  stereo_right = 8192,
  recording_triggered = 16384,
};

constexpr uint32_t to_bits(frame_flags f) { return static_cast<uint32_t>(f); }
constexpr bool has_flag(uint32_t flags, frame_flags f) { return (flags & to_bits(f)) != 0; }

// For each enum E: E_is_valid, E_to_str ("" without a name), E_from_str (writes `out` only on a match)
// and, where the vocabulary has descriptions, E_desc ("Unknown" without one).
#define KAVO_WIRE_ENUM_FUNCTIONS(E)              \
  bool E##_is_valid(E value);                    \
  const char* E##_to_str(E value);               \
  bool E##_from_str(const char* text, E& out);
#define KAVO_WIRE_ENUM_DESC(E) const char* E##_desc(E value);

KAVO_WIRE_ENUM_FUNCTIONS(fps)
KAVO_WIRE_ENUM_FUNCTIONS(pixel_format)
KAVO_WIRE_ENUM_FUNCTIONS(color_space)
KAVO_WIRE_ENUM_FUNCTIONS(primaries)
KAVO_WIRE_ENUM_FUNCTIONS(signal_range)
KAVO_WIRE_ENUM_FUNCTIONS(signal_eotf)
KAVO_WIRE_ENUM_FUNCTIONS(bit_depth)
KAVO_WIRE_ENUM_FUNCTIONS(frame_flags)
KAVO_WIRE_ENUM_DESC(fps)
KAVO_WIRE_ENUM_DESC(pixel_format)
KAVO_WIRE_ENUM_DESC(color_space)
KAVO_WIRE_ENUM_DESC(primaries)
KAVO_WIRE_ENUM_DESC(signal_eotf)
KAVO_WIRE_ENUM_DESC(bit_depth)

#undef KAVO_WIRE_ENUM_FUNCTIONS
#undef KAVO_WIRE_ENUM_DESC

}  // namespace kavo::network
