/*
 * Produces the colour tests' input files and runs colours through two outside programs for
 * reference values. The put_ helpers append big-endian fields to a string, the _tag functions
 * build whole ICC tags from them, and wide_gamut_profile joins header, tag table and tag data. The
 * two _applied functions take and return colours in card order, so results are matched to patches
 * by index. An empty result is their sign of failure, and callers must check for it.
 */
#include "tests/e2e/colour_fixtures.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/color/transicc_oracle.h"
#include "tests/support/child_process.h"
#include "tests/support/file_contents.h"
#include "tests/support/temp_dir.h"

namespace kavo::e2e_test {
namespace {

// The weights bound each channel: black maps to (0.05, 0, 0.08) and white to (0.95, 1.0, 0.98).
// Keep each channel's sum at or below 1 when changing them, or the outputs leave 0..1.
colour graded_mapping(double r, double g, double b) {
  return {0.05 + 0.8 * std::pow(r, 1.3) + 0.1 * g * b, 0.9 * std::pow(g, 0.7) + 0.1 * r, 0.08 + 0.9 * std::pow(b, 1.1)};
}

// ICC numbers are stored high byte first whatever the machine's own order, so 0x02100000 is
// written as 02 10 00 00.
void put_u32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}

void put_u16(std::string& out, uint16_t v) {
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v & 0xff);
}

void put_signature(std::string& out, const char* four) { out.append(four, 4); }

// Fixed point with 16 fraction bits: 0.9642 becomes 63190, or 0x0000F6D6. Going through int32_t
// keeps negative values in two's complement.
void put_s15f16(std::string& out, double v) { put_u32(out, static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 65536.0)))); }

std::string xyz_tag(double x, double y, double z) {
  std::string tag;
  put_signature(tag, "XYZ ");
  put_u32(tag, 0);
  put_s15f16(tag, x);
  put_s15f16(tag, y);
  put_s15f16(tag, z);
  return tag;
}

// The ICC v2 textDescriptionType: its ASCII form, empty Unicode and ScriptCode forms.
std::string description_tag(const std::string& text) {
  std::string tag;
  put_signature(tag, "desc");
  put_u32(tag, 0);
  // The stored length includes the terminating zero appended below.
  put_u32(tag, static_cast<uint32_t>(text.size() + 1));
  tag += text;
  tag += '\0';
  put_u32(tag, 0);  // Unicode language
  put_u32(tag, 0);  // Unicode count
  put_u16(tag, 0);  // ScriptCode code
  tag += '\0';      // ScriptCode count
  // This field has a fixed size and is present even when its count is 0.
  tag.append(67, '\0');
  return tag;
}

std::string text_tag(const std::string& text) {
  std::string tag;
  put_signature(tag, "text");
  put_u32(tag, 0);
  tag += text;
  tag += '\0';
  return tag;
}

std::string gamma_curve_tag(double gamma) {
  std::string tag;
  put_signature(tag, "curv");
  put_u32(tag, 0);
  // A count of 1 means that one gamma number follows instead of a sampled curve. 1.8 is stored as
  // 461/256, about 1.8008.
  put_u32(tag, 1);
  put_u16(tag, static_cast<uint16_t>(std::lround(gamma * 256.0)));  // u8Fixed8Number
  return tag;
}

std::string write_values(const std::vector<colour>& colours, double scale) {
  std::string text;
  // Three numbers of nine significant digits, with sign and exponent, take at most 16 characters
  // each, so a line fits with room to spare.
  char line[96];
  for (const colour& c : colours) {
    std::snprintf(line, sizeof line, "%.9g %.9g %.9g\n", c[0] * scale, c[1] * scale, c[2] * scale);
    text += line;
  }
  return text;
}

}  // namespace

void write_graded_cube(const std::string& path) {
  constexpr int size = 17;
  std::ofstream out(path);
  out << "TITLE \"graded\"\nLUT_3D_SIZE " << size << "\n";
  out.precision(9);
  // The .cube format has red changing fastest and blue slowest, so the loop order is part of the
  // file's meaning. Swapping loops would exchange the channels.
  for (int b = 0; b < size; ++b)
    for (int g = 0; g < size; ++g)
      for (int r = 0; r < size; ++r) {
        const colour c = graded_mapping(r / double(size - 1), g / double(size - 1), b / double(size - 1));
        out << c[0] << ' ' << c[1] << ' ' << c[2] << '\n';
      }
}

std::string wide_gamut_profile() {
  struct tag {
    const char* signature;
    std::string data;
  };
  const std::string curve = gamma_curve_tag(1.8);
  // The three primaries add up to the white point within rounding (X: 0.6097 + 0.2053 + 0.1492 =
  // 0.9642), so full red, green and blue give white. Change them together.
  const tag tags[] = {
      {"desc", description_tag("KavoDisplay e2e wide gamut, gamma 1.8")},
      {"cprt", text_tag("No copyright, test data")},
      {"wtpt", xyz_tag(0.9642, 1.0, 0.8249)},
      {"rXYZ", xyz_tag(0.6097, 0.3111, 0.0195)},
      {"gXYZ", xyz_tag(0.2053, 0.6257, 0.0609)},
      {"bXYZ", xyz_tag(0.1492, 0.0632, 0.7446)},
      {"rTRC", curve},
      {"gTRC", curve},
      {"bTRC", curve},
  };
  const uint32_t count = std::size(tags);
  std::string table, data;
  // Tag offsets count from the start of the profile: header, tag count, then 12 bytes per table
  // entry. With nine tags the data begins at byte 240.
  uint32_t offset = 128 + 4 + 12 * count;
  for (const tag& t : tags) {
    put_signature(table, t.signature);
    // Offset and size are noted before the data is appended and padded, so the size excludes
    // padding. A curve tag is listed as 14 bytes but takes up 16.
    put_u32(table, offset + static_cast<uint32_t>(data.size()));
    put_u32(table, static_cast<uint32_t>(t.data.size()));
    data += t.data;
    while (data.size() % 4 != 0) data += '\0';  // tags start on 4-byte boundaries
  }
  std::string header;
  // The first field is the size of the whole profile, so the header can only be built once all tag
  // data is in place.
  put_u32(header, offset + static_cast<uint32_t>(data.size()));
  put_u32(header, 0);           // preferred CMM
  put_u32(header, 0x02100000);  // version 2.1
  put_signature(header, "mntr");
  put_signature(header, "RGB ");
  put_signature(header, "XYZ ");
  header.append(12, '\0');  // date
  put_signature(header, "acsp");
  header.append(24, '\0');  // platform, flags, manufacturer, model, attributes
  put_u32(header, 0);       // perceptual intent
  put_s15f16(header, 0.9642);
  put_s15f16(header, 1.0);
  put_s15f16(header, 0.8249);
  // The fields above fill 80 bytes; the other 48 are zero, so that the tag count lands at byte 128
  // as the offsets assume.
  header.append(128 - header.size(), '\0');
  std::string profile = header;
  put_u32(profile, count);
  return profile + table + data;
}

std::vector<colour> ocio_applied(const std::string& cube, const std::vector<colour>& colours) {
  kavo::test::temp_dir dir;
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // child reads it.
  std::ofstream(dir.file("in.txt")) << write_values(colours, 1.0);
  kavo::test::child_options peer;
  // The paths travel as positional parameters, the second "sh" being $0, and are quoted where
  // used, so spaces in them do not split an argument.
  peer.argv = {"sh", "-c", "\"$1\" \"$2\" \"$3\" linear < \"$4\"", "sh", KAVO_SYSTEM_PYTHON,
               KAVO_TEST_SOURCE_DIR "/system_gl/peers/ocio_apply_cube.py", cube, dir.file("in.txt")};
  const kavo::test::child_result done = kavo::test::run_child(peer);
  if (done.exit_code != 0) return {};
  std::vector<colour> out;
  std::istringstream values(done.output);
  colour c{};
  while (values >> c[0] >> c[1] >> c[2]) out.push_back(c);
  // Reading stops at the first text that is not a number. A short or long list is rejected whole,
  // since it could no longer be matched to the inputs by index.
  if (out.size() != colours.size()) return {};
  return out;
}

std::vector<colour> transicc_applied(const std::string& profile_path, const std::vector<colour>& colours) {
  std::vector<kavo::test::rgb> in;
  // The transicc helper takes floats, so the doubles are narrowed here; the order of the colours
  // is kept.
  for (const colour& c : colours) in.push_back({static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])});
  std::vector<colour> out;
  for (const kavo::test::rgb& c : kavo::test::transicc_from_srgb(profile_path, in)) out.push_back({c[0], c[1], c[2]});
  return out;
}

}  // namespace kavo::e2e_test
