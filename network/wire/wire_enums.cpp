/*
 * Gives each wire enum its validity check, its conversion to and from text and, for some, a
 * description. Every enum has one table of value, name and description, and two macros generate
 * the public functions, which do no more than search that table. An enumerator therefore exists
 * for these functions only once it has a row, whatever the header declares. The tables are
 * constants, so the functions share no changing state and need no order of calls.
 */
#include "network/wire/wire_enums.h"

#include <cstring>
#include <span>

namespace kavo::network {
namespace {

// 64 bits hold both the signed values, such as -1, and the unsigned flag bits without change.
struct enum_entry {
  int64_t value;
  const char* name;
  const char* desc;
};

// The result points into the table it was given, so it lives as long as that table; null means no
// row has the value.
const enum_entry* find_value(std::span<const enum_entry> table, int64_t value) {
  for (const auto& e : table)
    if (e.value == value) return &e;
  return nullptr;
}

// Matches the name column only, by exact bytes: "fps_24" is found, its description "24" is not.
const enum_entry* find_name(std::span<const enum_entry> table, const char* text) {
  if (text == nullptr) return nullptr;
  for (const auto& e : table)
    if (std::strcmp(e.name, text) == 0) return &e;
  return nullptr;
}

constexpr enum_entry fps_table[] = {
    {0, "fps_none", "0"},        {1, "fps_23_98", "23.98"}, {2, "fps_24", "24"},
    {3, "fps_25", "25"},         {4, "fps_29_97", "29.97"}, {5, "fps_30", "30"},
    {6, "fps_50", "50"},         {7, "fps_59_94", "59.94"}, {8, "fps_60", "60"},
    {9, "fps_override", "override"}, {10, "fps_max", "max"},
};

// Descriptions do not identify a format: RGB8U and BGR8U share one, as do formats 3 and 4. Nor
// does a row mean that the frame link takes the format: 21 has a name, yet frame_fits stops at 20.
constexpr enum_entry pixel_format_table[] = {
    {0, "Unknown", "Unknown"},
    {1, "RGB8U", "RGB 8bit"},
    {2, "BGR8U", "RGB 8bit"},
    {3, "BGRA_2_10_10_10", "RGB 4:4:4 10bit"},
    {4, "RGBA_10_10_10_2", "RGB 4:4:4 10bit"},
    {5, "V210", "YCbCr 4:2:2 10bit V210"},
    {6, "UYVY", "YCbCr 4:2:2 8bit UYVY"},
    {7, "BGRA_32F", "RGB 4:4:4 32bit"},
    {8, "R12B", "RGB 4:4:4 12bit"},
    {9, "NV12", "YCbCr 4:2:0 8bit NV12"},
    {10, "P216", "YCbCr 4:2:2 16bit P216"},
    {11, "YUV444P", "YCbCr 4:4:4 8bit Planar"},
    {12, "YUV420P", "YCbCr 4:2:0 8bit Planar"},
    {13, "YUV420P10LE", "YCbCr 4:2:0 10bit Planar LE"},
    {14, "YUV422P", "YCbCr 4:2:2 8bit Planar"},
    {15, "YUV422P10LE", "YCbCr 4:2:2 10bit Planar LE"},
    {16, "YUY2", "YCbCr 4:2:2 8bit YUY2"},
    {17, "RGBA16", "RGBA 4:4:4 16bit"},
    {18, "RGBA32", "RGBA 4:4:4 32bit float"},
    {19, "P010", "YCbCr 4:2:0 10bit P010"},
    {20, "YUV444", "YCbCr 4:4:4 Interleaved"},
    {21, "AJA_RGB12P", "AJA RGB 4:4:4 12bit Packed"},
};

constexpr enum_entry color_space_table[] = {
    {-1, "unknown", "Unknown"}, {0, "ccir601", "CCIR.601"}, {1, "rec709", "REC.709"}, {2, "rec2020", "REC.2020"},
};

// There is no row for 3, so primaries_is_valid refuses it.
constexpr enum_entry primaries_table[] = {
    {-1, "unknown", "Unknown"},  {0, "ccir601", "CCIR.601"}, {1, "rec709", "REC.709"},
    {2, "rec2020", "REC.2020"},  {4, "p3_dci", "P3 DCI"},     {5, "p3_d60", "P3 D60"},
    {6, "p3_d65", "P3 D65"},     {7, "aces_cc", "ACEScc"},    {8, "aces_cct", "ACEScct"},
    {9, "davinci_wg", "DaVinci WG"},
};

// The descriptions stay empty because no desc function is generated for this enum.
constexpr enum_entry signal_range_table[] = {{0, "full", ""}, {1, "video", ""}};

constexpr enum_entry signal_eotf_table[] = {
    {0, "Bt709", "BT709"},   {1, "Gamma22", "Gamma 2.2"}, {2, "Gamma28", "Gamma 2.8"}, {3, "Linear", "Linear"},
    {4, "Log", "Log"},       {5, "sRgb", "sRGB"},         {6, "Bt2020", "BT2020"},     {7, "St2084", "PQ (ST2084)"},
    {8, "Hlg", "HLG"},       {9, "Unknown", "Unknown"},
};

// The value is the bit count itself; a depth between the listed ones, such as 9, has no row.
constexpr enum_entry bit_depth_table[] = {
    {0, "depth_none", "none"},   {8, "depth_8bit", "8bit"},   {10, "depth_10bit", "10bit"},
    {12, "depth_12bit", "12bit"}, {16, "depth_16bit", "16bit"}, {32, "depth_32bit", "32bit"},
};

// One row per single bit. A combination such as flip_y with do_not_sync, value 3, matches none, so
// it is not valid and has no name; has_flag is the test for combined words.
constexpr enum_entry frame_flags_table[] = {
    {0, "none", ""},
    {1, "flip_y", ""},
    {2, "do_not_sync", ""},
    {4, "flip_rgb", ""},
    {8, "flip_rgba", ""},
    {16, "downsampled", ""},
    {32, "sdi_signal", ""},
    {64, "interlaced_tt", ""},
    {128, "interlaced_bt", ""},
    {256, "watchdog", ""},
    {512, "rotate_90_cw", ""},
    {1024, "rotate_90_ccw", ""},
    {2048, "stereo_sbs", ""},
    {4096, "stereo_left", ""},
    {8192, "stereo_right", ""},
    {16384, "recording_triggered", ""},
};

template <class E>
constexpr int64_t raw(E value) {
  // Sign-extends the int32_t enums, so that -1 still equals the table's -1.
  return static_cast<int64_t>(value);
}

}  // namespace

// E serves as type name, function prefix and table prefix, so the table must be called E_table and
// stand above the macro's use.
#define KAVO_WIRE_ENUM_IMPL(E)                                                  \
  bool E##_is_valid(E value) { return find_value(E##_table, raw(value)) != nullptr; } \
  const char* E##_to_str(E value) {                                             \
    const auto* e = find_value(E##_table, raw(value));                          \
    return e ? e->name : "";                                                    \
  }                                                                             \
  bool E##_from_str(const char* text, E& out) {                                 \
    const auto* e = find_name(E##_table, text);                                 \
    if (e == nullptr) return false;                                             \
    out = static_cast<E>(e->value);                                             \
    return true;                                                                \
  }
#define KAVO_WIRE_ENUM_DESC_IMPL(E)                                             \
  const char* E##_desc(E value) {                                               \
    const auto* e = find_value(E##_table, raw(value));                          \
    return e ? e->desc : "Unknown";                                             \
  }

KAVO_WIRE_ENUM_IMPL(fps)
KAVO_WIRE_ENUM_IMPL(pixel_format)
KAVO_WIRE_ENUM_IMPL(color_space)
KAVO_WIRE_ENUM_IMPL(primaries)
KAVO_WIRE_ENUM_IMPL(signal_range)
KAVO_WIRE_ENUM_IMPL(signal_eotf)
KAVO_WIRE_ENUM_IMPL(bit_depth)
KAVO_WIRE_ENUM_IMPL(frame_flags)
KAVO_WIRE_ENUM_DESC_IMPL(fps)
KAVO_WIRE_ENUM_DESC_IMPL(pixel_format)
KAVO_WIRE_ENUM_DESC_IMPL(color_space)
KAVO_WIRE_ENUM_DESC_IMPL(primaries)
KAVO_WIRE_ENUM_DESC_IMPL(signal_eotf)
KAVO_WIRE_ENUM_DESC_IMPL(bit_depth)

}  // namespace kavo::network
