#pragma once
// The 1312-byte header that starts every frame message. It is sent as its raw bytes, little-endian, so
// the layout below is the wire format that every sender and receiver depends on; the static_asserts
// after the struct pin it.
#include <cstddef>
#include <cstdint>

#include "network/wire/audio_header.h"
#include "network/wire/timecode.h"
#include "network/wire/wire_enums.h"

namespace kavo::network {

inline constexpr char image_header_magic[16] = "ImageHeader037";
inline constexpr size_t image_header_magic_compared = 15;  // the text and its terminating zero
inline constexpr size_t image_header_bytes = 1312;

struct metadata_block {
  uint8_t value_a;
  uint8_t value_b;
  uint16_t value_c;
  uint8_t value_d;
  uint8_t padding_5;
  uint16_t text_length;  // at most 256
  char text[256];
};
static_assert(sizeof(metadata_block) == 264);

struct signal_info {
  network::color_space color_space;
  network::signal_range signal_range;

  static const signal_info rec709_full, rec709_video, ccir601_full, ccir601_video, rec2020_full, rec2020_video;
};

struct image_header {
  char magic[16];
  uint32_t width;
  uint32_t height;
  uint32_t bytes_per_pixel;  // low 3 bits: bytes per pixel of RGB8U and BGR8U payloads
  uint32_t reserved_28;
  uint32_t reserved_32;
  uint32_t flags;  // frame_flags bits
  network::pixel_format pixel_format;
  network::pixel_format signal_format;
  network::color_space color_space;
  network::signal_range signal_range;
  network::signal_eotf signal_eotf;
  network::primaries primaries;
  network::fps fps;
  uint8_t padding_68[4];
  double fps_value;  // the rate when fps is fps_override
  double time;       // sender's frame time or sequence number; DBL_MIN = unset
  uint64_t send_time_us;  // wall clock at sending (live-preview mode); 0 = none
  uint64_t pair_id;       // shared by the two eyes of a stereo pair; 0 = none
  network::timecode timecode;
  uint32_t reserved_108;
  network::audio_header audio;
  int64_t reserved_160;
  uint8_t reserved_168[8];
  metadata_block metadata[4];
  uint8_t metadata_count;
  uint8_t reserved_1233;
  uint8_t padding_1234[6];
  uint8_t reserved_1240[32];
  uint8_t reserved_1272[16];
  uint32_t reserved_1288;
  uint32_t reserved_1292;
  uint8_t reserved_1296;
  uint8_t padding_1297[7];
  uint64_t reserved_1304;

  // Every byte zero, then the defaults: no process memory ever goes on the wire in padding.
  image_header();

  void copy_from(const image_header& other);
  void move_from(image_header&& other);

  // Payload geometry; false (outputs untouched) for formats without one and for sizes whose counts do
  // not fit an int.
  bool get_surface_size(int& units_per_row, int& rows, int& bytes_per_unit) const;
  // The payload's byte size in 64 bits; 0 for formats without a geometry, UINT64_MAX for a product
  // beyond 64 bits.
  uint64_t payload_size() const;
  // `time` when set, else the frame count of the timecode at the header's rate.
  double get_time() const;
  // Bytes 0-14 are "ImageHeader037" and its terminating zero.
  bool has_magic() const;

  static const float ycbcr_offset_full[3], ycbcr_scale_full[3], ycbcr_offset_video[3], ycbcr_scale_video[3];
};

static_assert(sizeof(image_header) == image_header_bytes);
static_assert(offsetof(image_header, width) == 16);
static_assert(offsetof(image_header, height) == 20);
static_assert(offsetof(image_header, bytes_per_pixel) == 24);
static_assert(offsetof(image_header, reserved_28) == 28);
static_assert(offsetof(image_header, reserved_32) == 32);
static_assert(offsetof(image_header, flags) == 36);
static_assert(offsetof(image_header, pixel_format) == 40);
static_assert(offsetof(image_header, signal_format) == 44);
static_assert(offsetof(image_header, color_space) == 48);
static_assert(offsetof(image_header, signal_range) == 52);
static_assert(offsetof(image_header, signal_eotf) == 56);
static_assert(offsetof(image_header, primaries) == 60);
static_assert(offsetof(image_header, fps) == 64);
static_assert(offsetof(image_header, fps_value) == 72);
static_assert(offsetof(image_header, time) == 80);
static_assert(offsetof(image_header, send_time_us) == 88);
static_assert(offsetof(image_header, pair_id) == 96);
static_assert(offsetof(image_header, timecode) == 104);
static_assert(offsetof(image_header, reserved_108) == 108);
static_assert(offsetof(image_header, audio) == 112);
static_assert(offsetof(image_header, reserved_160) == 160);
static_assert(offsetof(image_header, reserved_168) == 168);
static_assert(offsetof(image_header, metadata) == 176);
static_assert(offsetof(image_header, metadata_count) == 1232);
static_assert(offsetof(image_header, reserved_1233) == 1233);
static_assert(offsetof(image_header, reserved_1240) == 1240);
static_assert(offsetof(image_header, reserved_1272) == 1272);
static_assert(offsetof(image_header, reserved_1288) == 1288);
static_assert(offsetof(image_header, reserved_1292) == 1292);
static_assert(offsetof(image_header, reserved_1296) == 1296);
static_assert(offsetof(image_header, reserved_1304) == 1304);

}  // namespace kavo::network
