// A runtime library of the tests, loaded by the layer as libndi.so.6 from NDI_RUNTIME_DIR_V6.
// It writes every call it receives, with every field, to standard output (or the file that
// KAVO_NDI_STAND_IN_RECORDS names), one line each, prefixed "runtime: ". It reads the structs by the
// byte offsets of NDI's public C layout on x86-64 rather than through the layer's header, so a field
// the header put in the wrong place shows as a wrong value.
// Built with KAVO_STAND_IN_WITHOUT_AUDIO_32F it lacks one of the calls, as an incomplete runtime would.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

template <class Value>
Value field_at(const void* base, std::size_t offset) {
  Value value;
  std::memcpy(&value, static_cast<const std::uint8_t*>(base) + offset, sizeof(Value));
  return value;
}

std::string text_or_null(const char* text) { return text == nullptr ? "null" : "[" + std::string(text) + "]"; }

std::string fourcc_chars(std::uint32_t fourcc) {
  std::string text;
  for (int shift = 0; shift < 32; shift += 8) text += static_cast<char>((fourcc >> shift) & 0xff);
  return text;
}

// Standard output, or the file KAVO_NDI_STAND_IN_RECORDS names: a test that runs the display program
// as a process of its own reads the records there, apart from the program's own output.
std::FILE* records() {
  static std::FILE* const out = [] {
    const char* path = std::getenv("KAVO_NDI_STAND_IN_RECORDS");
    std::FILE* file = path != nullptr && path[0] != '\0' ? std::fopen(path, "a") : nullptr;
    return file != nullptr ? file : stdout;
  }();
  return out;
}

// KAVO_NDI_STAND_IN_CLOCK=1 ends each line with " at_ns=" and the call's time on the system clock
// (nanoseconds since the epoch), the clock the program's own log lines are stamped with, so a test can
// tell how long after the program logged a frame the frame left.
bool clock_wanted() {
  static const bool wanted = [] {
    const char* value = std::getenv("KAVO_NDI_STAND_IN_CLOCK");
    return value != nullptr && std::strcmp(value, "1") == 0;
  }();
  return wanted;
}

// KAVO_NDI_STAND_IN_VIDEO_BYTES=N prints only a video frame's first N bytes, as "first_bytes=": a whole
// 1080p frame is megabytes of hex, and writing it would hold the sending thread up for longer than a
// frame lasts. -1 (unset) prints every byte.
long video_bytes_wanted() {
  static const long wanted = [] {
    const char* value = std::getenv("KAVO_NDI_STAND_IN_VIDEO_BYTES");
    return value != nullptr && value[0] != '\0' ? std::strtol(value, nullptr, 10) : -1L;
  }();
  return wanted;
}

void say(std::string line) {
  if (clock_wanted()) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    line += " at_ns=" + std::to_string(static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec);
  }
  std::fputs(("runtime: " + line + "\n").c_str(), records());
  std::fflush(records());
}

// The handle this runtime gives out; its address is what the layer must hand back.
int the_sender = 0;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) bool NDIlib_initialize() {
  say("NDIlib_initialize");
  return true;
}

__attribute__((visibility("default"))) void NDIlib_destroy() { say("NDIlib_destroy"); }

__attribute__((visibility("default"))) void* NDIlib_send_create(const void* settings) {
  char line[512];
  std::snprintf(line, sizeof line, "NDIlib_send_create p_ndi_name=%s p_groups=%s clock_video=%d clock_audio=%d -> %p",
                text_or_null(field_at<const char*>(settings, 0)).c_str(),
                text_or_null(field_at<const char*>(settings, 8)).c_str(), field_at<std::uint8_t>(settings, 16),
                field_at<std::uint8_t>(settings, 17), static_cast<void*>(&the_sender));
  say(line);
  return &the_sender;
}

__attribute__((visibility("default"))) void NDIlib_send_destroy(void* instance) {
  char line[128];
  std::snprintf(line, sizeof line, "NDIlib_send_destroy instance=%p", instance);
  say(line);
}

__attribute__((visibility("default"))) void NDIlib_send_send_video_v2(void* instance, const void* frame) {
  const int yres = field_at<int>(frame, 4);
  const std::uint32_t fourcc = field_at<std::uint32_t>(frame, 8);
  const auto* data = field_at<const std::uint8_t*>(frame, 40);
  const int stride = field_at<int>(frame, 48);
  const int planes = fourcc_chars(fourcc) == "P216" ? 2 : 1;
  const long all_bytes = static_cast<long>(stride) * yres * planes;
  const long shown_bytes = video_bytes_wanted() < 0 ? all_bytes : std::min(all_bytes, video_bytes_wanted());
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(shown_bytes > 0 ? shown_bytes : 0) * 2);
  for (long i = 0; i < shown_bytes; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", data[i]);
    bytes += hex;
  }
  char line[512];
  std::snprintf(line, sizeof line,
                "NDIlib_send_send_video_v2 instance=%p xres=%d yres=%d FourCC=%s frame_rate=%d/%d "
                "picture_aspect_ratio=%g frame_format_type=%d timecode=%lld p_data=%p line_stride_in_bytes=%d "
                "p_metadata=%s timestamp=%lld",
                instance, field_at<int>(frame, 0), yres, fourcc_chars(fourcc).c_str(), field_at<int>(frame, 12),
                field_at<int>(frame, 16), static_cast<double>(field_at<float>(frame, 20)), field_at<int>(frame, 24),
                static_cast<long long>(field_at<std::int64_t>(frame, 32)), static_cast<const void*>(data), stride,
                text_or_null(field_at<const char*>(frame, 56)).c_str(),
                static_cast<long long>(field_at<std::int64_t>(frame, 64)));
  say(std::string(line) + (shown_bytes == all_bytes ? " bytes=" : " first_bytes=") + bytes);
}

__attribute__((visibility("default"))) void NDIlib_util_send_send_audio_interleaved_16s(void* instance,
                                                                                        const void* block) {
  const int channels = field_at<int>(block, 4);
  const int samples = field_at<int>(block, 8);
  const auto* data = field_at<const std::int16_t*>(block, 32);
  std::string values;
  for (int i = 0; i < channels * samples; ++i) values += (i == 0 ? "" : ",") + std::to_string(data[i]);
  char line[512];
  std::snprintf(line, sizeof line,
                "NDIlib_util_send_send_audio_interleaved_16s instance=%p sample_rate=%d no_channels=%d "
                "no_samples=%d timecode=%lld reference_level=%d p_data=%p",
                instance, field_at<int>(block, 0), channels, samples,
                static_cast<long long>(field_at<std::int64_t>(block, 16)), field_at<int>(block, 24),
                static_cast<const void*>(data));
  say(std::string(line) + " samples=" + values);
}

#ifndef KAVO_STAND_IN_WITHOUT_AUDIO_32F
__attribute__((visibility("default"))) void NDIlib_util_send_send_audio_interleaved_32f(void* instance,
                                                                                        const void* block) {
  const int channels = field_at<int>(block, 4);
  const int samples = field_at<int>(block, 8);
  const auto* data = field_at<const float*>(block, 24);
  std::string values;
  for (int i = 0; i < channels * samples; ++i) {
    char value[32];
    std::snprintf(value, sizeof value, "%s%g", i == 0 ? "" : ",", static_cast<double>(data[i]));
    values += value;
  }
  char line[512];
  std::snprintf(line, sizeof line,
                "NDIlib_util_send_send_audio_interleaved_32f instance=%p sample_rate=%d no_channels=%d "
                "no_samples=%d timecode=%lld p_data=%p",
                instance, field_at<int>(block, 0), channels, samples,
                static_cast<long long>(field_at<std::int64_t>(block, 16)), static_cast<const void*>(data));
  say(std::string(line) + " samples=" + values);
}
#endif

}  // extern "C"
