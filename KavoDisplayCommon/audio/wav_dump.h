#pragma once
// A recording of delivered capture blocks into a 32-bit float WAV file, for checking what capture
// hears. The header is rewritten when the dump ends; a dump ends before its data would outgrow what
// the header's 32-bit sizes can describe.
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "core/fbstring.h"
#include "network/wire/audio_header.h"

namespace kd {

// The most data bytes a dump holds: the RIFF size field (data + 36) stays within 32 bits.
inline constexpr uint64_t max_wav_data_bytes = 0xFFFFFFFFull - 36;

// Writes the 44-byte header of a 32-bit float WAV file at the start of `file`. Nothing for a rate or
// channel count of 0 or less or a null file.
void write_wav_header(std::FILE* file, int sample_rate, int channels, uint32_t data_size);

class WavDump {
 public:
  WavDump() = default;
  ~WavDump();  // finalises a dump in progress
  WavDump(const WavDump&) = delete;
  WavDump& operator=(const WavDump&) = delete;

  // Opens `path` for a new dump; false when one runs already or the file cannot be made. A limit of 0
  // or less records until stopped.
  bool start(const kavo::fbstring& path, int max_seconds);
  void stop();
  bool is_active() const;
  kavo::fbstring path() const;
  uint64_t frames_written() const;

  // Appends one delivered block; the first fixes the format, a block of another format ends the dump.
  void record(const kavo::network::audio_header& header, const float* samples);
  // The data limit a test can lower to reach it without writing 4 GiB.
  void set_max_data_bytes_for_tests(uint64_t bytes);

 private:
  void finalize_locked();

  mutable std::mutex mutex_;  // guards everything below
  bool active_ = false;
  bool header_written_ = false;
  kavo::fbstring path_;
  std::FILE* file_ = nullptr;
  uint64_t bytes_written_ = 0;
  uint64_t frames_written_ = 0;
  int sample_rate_ = 0;
  int channels_ = 0;
  int max_seconds_ = 0;
  uint64_t max_data_bytes_ = max_wav_data_bytes;
};

}  // namespace kd
