// The header's layout checked against an independent packer written from the offset table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "network/wire/image_header.h"
#include "tests/support/temp_dir.h"

namespace {
using namespace kavo::network;

const std::string packer = std::string(KAVO_TEST_SOURCE_DIR) + "/network/peers/header_packer.py";

// A file that can't be opened gives an empty string, which the size check in the test then
// catches.
std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Copies the object's memory as it stands, so byte order and any padding between fields take part
// in the comparison.
std::string raw(const image_header& h) { return std::string(reinterpret_cast<const char*>(&h), sizeof(h)); }

// The stream is a temporary: it is flushed and closed at the end of the statement, before the
// packer reads the file.
void write_text(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST(header_layout_peer, matches_an_independent_packer_byte_for_byte) {
  kavo::test::temp_dir dir;
  image_header h;
  h.width = 3840;
  h.height = 2160;
  h.bytes_per_pixel = 4;
  // The two flags together are the 4097 in the JSON below.
  h.flags = to_bits(frame_flags::stereo_left) | to_bits(frame_flags::flip_y);
  // The packer knows no enumerators, only numbers: this one is 3 in the JSON and V210 is 5.
  // Renumbering an enumerator therefore fails the test.
  h.pixel_format = pixel_format::BGRA_2_10_10_10;
  h.signal_format = pixel_format::V210;
  h.color_space = color_space::rec2020;
  h.signal_range = signal_range::video;
  h.signal_eotf = signal_eotf::St2084;
  h.primaries = primaries::p3_d65;
  h.fps = fps::fps_override;
  h.fps_value = 47.952;
  h.time = 12345.0;
  h.send_time_us = 1'700'000'000'123'456ull;
  h.pair_id = 77;
  h.timecode = {1, 2, 3, 4};
  h.audio.size = 7680;
  h.audio.frames = 960;
  h.audio.sample_rate = 48000;
  h.audio.bits_per_sample = 32;
  h.audio.channels = 2;
  h.metadata_count = 1;
  h.metadata[0] = {};
  h.metadata[0].value_a = 5;
  h.metadata[0].value_b = 6;
  h.metadata[0].value_c = 700;
  h.metadata[0].value_d = 8;
  // The length counts the five letters without a terminator; the rest of the text keeps what the
  // reset of the entry left there.
  h.metadata[0].text_length = 5;
  std::memcpy(h.metadata[0].text, "hello", 5);

  write_text(dir.file("fields.json"), R"({"width": 3840, "height": 2160, "bytes_per_pixel": 4, "flags": 4097,
    "pixel_format": 3, "signal_format": 5, "color_space": 2, "signal_range": 1, "signal_eotf": 7, "primaries": 6,
    "fps": 9, "fps_value": 47.952, "time": 12345.0, "send_time_us": 1700000000123456, "pair_id": 77,
    "tc_hours": 1, "tc_minutes": 2, "tc_seconds": 3, "tc_frames": 4,
    "audio_size": 7680, "audio_frames": 960, "audio_sample_rate": 48000, "audio_bits_per_sample": 32,
    "audio_channels": 2, "metadata_count": 1,
    "metadata": [{"a": 5, "b": 6, "c": 700, "d": 8, "text": "hello"}]})");
  // With no fields given, the packer writes its own defaults, which must equal those of a freshly
  // built image_header.
  write_text(dir.file("defaults.json"), "{}");

  const std::string python = KAVO_SYSTEM_PYTHON;
  for (const auto& [fields, header] : {std::pair{std::string("fields.json"), h}, std::pair{std::string("defaults.json"), image_header{}}}) {
    const std::string out = dir.file(fields + ".bin");
    const std::string command = python + " " + packer + " pack " + dir.file(fields) + " " + out;
    // Stops here if the packer did not run or reported an error, before its output is read.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string theirs = read_bytes(out);
    const std::string ours = raw(header);
    // The size is written out as a number, so a field added to the layout has to be changed here
    // on purpose.
    ASSERT_EQ(theirs.size(), 1312u);
    // Stops at the first byte that differs; its index is the offset to look up in the layout.
    for (size_t i = 0; i < ours.size(); ++i) ASSERT_EQ(ours[i], theirs[i]) << fields << ": byte " << i;
  }
}
}  // namespace
