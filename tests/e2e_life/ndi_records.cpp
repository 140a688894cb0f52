/*
 * Turns the runtime's text log into typed records for the tests to check. The reader takes the
 * whole file into memory, cuts it at newlines and sorts the lines by the call they name. The field
 * helpers then pull values out of each line by key, and what they find goes into the vectors in
 * file order.
 */
#include "tests/e2e_life/ndi_records.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kavo::e2e {
namespace {

// The value of ` key=` up to the next space; `from_end` looks for the last one (the fields after the
// metadata, whose XML has spaces and equals signs of its own).
std::string record_field(const std::string& line, const std::string& key, bool from_end = false) {
  // The leading space keeps a key from matching the tail of a longer one: " samples=" does not
  // match inside " no_samples=48", nor " bytes=" inside " first_bytes=".
  const std::string marker = " " + key + "=";
  const size_t at = from_end ? line.rfind(marker) : line.find(marker);
  if (at == std::string::npos) return {};
  const size_t start = at + marker.size();
  const size_t end = line.find(' ', start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A missing field reads as 0, since strtoll gets an empty string, so callers can't tell it from a
// written 0.
int64_t record_number(const std::string& line, const std::string& key, bool from_end = false) {
  return std::strtoll(record_field(line, key, from_end).c_str(), nullptr, 10);
}

std::vector<uint8_t> hex_to_bytes(const std::string& hex) {
  std::vector<uint8_t> bytes;
  bytes.reserve(hex.size() / 2);
  // Two digits make one byte and an odd last digit is dropped: "0aff1" gives 0x0a, 0xff.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  return bytes;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ndi_record_options(long video_bytes) {
  return {{"KAVO_NDI_STAND_IN_CLOCK", "1"}, {"KAVO_NDI_STAND_IN_VIDEO_BYTES", std::to_string(video_bytes)}};
}

ndi_records read_ndi_records(const std::string& path) {
  ndi_records records;
  std::ifstream in(path, std::ios::binary);
  std::stringstream whole;
  whole << in.rdbuf();
  const std::string text = whole.str();
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
    const std::string line = text.substr(start, end - start);
    if (line.rfind("runtime: ", 0) != 0) continue;
    // Counts each line with the prefix, also those whose call no branch below handles.
    ++records.lines;
    // The prefix is 9 characters long, so the name starts at 9; with no space after it, the count
    // is huge and substr stops at the line's end.
    const std::string call = line.substr(9, line.find(' ', 9) - 9);
    if (call == "NDIlib_send_send_video_v2") {
      ndi_video_record video;
      video.xres = static_cast<int>(record_number(line, "xres"));
      video.yres = static_cast<int>(record_number(line, "yres"));
      video.fourcc = record_field(line, "FourCC");
      video.line_stride = static_cast<int>(record_number(line, "line_stride_in_bytes"));
      std::string hex = record_field(line, "first_bytes", true);
      // Falls back to the other key when the first is absent or empty.
      if (hex.empty()) hex = record_field(line, "bytes", true);
      video.first_bytes = hex_to_bytes(hex);
      video.at_ns = record_number(line, "at_ns", true);
      records.video.push_back(std::move(video));
    } else if (call == "NDIlib_util_send_send_audio_interleaved_32f") {
      ndi_audio_record audio;
      audio.sample_rate = static_cast<int>(record_number(line, "sample_rate"));
      audio.channels = static_cast<int>(record_number(line, "no_channels"));
      audio.samples = static_cast<int>(record_number(line, "no_samples"));
      std::istringstream values(record_field(line, "samples", true));
      for (std::string value; std::getline(values, value, ',');) audio.values.push_back(std::strtof(value.c_str(), nullptr));
      audio.at_ns = record_number(line, "at_ns", true);
      records.audio.push_back(std::move(audio));
    } else if (call == "NDIlib_util_send_send_audio_interleaved_16s") {
      ++records.pcm16_sends;
    }
  }
  return records;
}

}  // namespace kavo::e2e
