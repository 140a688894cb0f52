/*
 * Records delivered blocks as a float WAV whose sizes are known only at the end. start reserves 44
 * bytes, the first usable block fixes the format and writes a header with size 0, and
 * finalize_locked rewrites it with the true size. A dump ends through stop, the destructor, a
 * change of format, the time limit or the size limit, all by way of finalize_locked. One mutex
 * covers the whole state, so a block is written completely before a stop can close the file.
 */
#include "KavoDisplayCommon/audio/wav_dump.h"

#include <algorithm>
#include <cstring>

#include "core/log/logger.h"

namespace kd {
namespace {

// WAV numbers are little-endian; shifting gives that order on any host: 0x01020304 is stored as 04
// 03 02 01.
void put_u32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_u16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

void write_wav_header(std::FILE* file, int sample_rate, int channels, uint32_t data_size) {
  if (file == nullptr || sample_rate <= 0 || channels <= 0) return;
  uint8_t h[44];
  std::memcpy(h, "RIFF", 4);
  put_u32(h + 4, data_size + 36);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put_u32(h + 16, 16);
  put_u16(h + 20, 3);  // IEEE float
  put_u16(h + 22, static_cast<uint16_t>(channels));
  put_u32(h + 24, static_cast<uint32_t>(sample_rate));
  // Bytes per second: 48000 Hz with 2 channels gives 48000 * 2 * 4 = 384000. The field after it is
  // the size of one frame, here 8.
  put_u32(h + 28, static_cast<uint32_t>(sample_rate) * static_cast<uint32_t>(channels) * 4);
  put_u16(h + 32, static_cast<uint16_t>(channels * 4));
  put_u16(h + 34, 32);
  std::memcpy(h + 36, "data", 4);
  put_u32(h + 40, data_size);
  std::fseek(file, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof h, file);
}

WavDump::~WavDump() { stop(); }

bool WavDump::start(const kavo::fbstring& path, int max_seconds) {
  std::lock_guard lock(mutex_);
  if (active_) return false;
  file_ = std::fopen(path.c_str(), "wb");
  // Returns before any field changes, so after a failed open path() and frames_written() still
  // describe the previous dump.
  if (file_ == nullptr) return false;
  active_ = true;
  header_written_ = false;
  path_ = path;
  bytes_written_ = frames_written_ = 0;
  sample_rate_ = channels_ = 0;
  max_seconds_ = max_seconds;
  const uint8_t zeros[44] = {};
  std::fwrite(zeros, 1, sizeof zeros, file_);
  std::fflush(file_);
  kavo::core::log()->info("SystemAudioCapture: WAV dump started: {}", path);
  return true;
}

void WavDump::stop() {
  std::lock_guard lock(mutex_);
  finalize_locked();
}

bool WavDump::is_active() const {
  std::lock_guard lock(mutex_);
  return active_;
}

kavo::fbstring WavDump::path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

uint64_t WavDump::frames_written() const {
  std::lock_guard lock(mutex_);
  return frames_written_;
}

void WavDump::set_max_data_bytes_for_tests(uint64_t bytes) {
  std::lock_guard lock(mutex_);
  // The limit can only be lowered; a larger one would let the header's sizes wrap.
  max_data_bytes_ = std::min(bytes, max_wav_data_bytes);
}

void WavDump::record(const kavo::network::audio_header& header, const float* samples) {
  std::lock_guard lock(mutex_);
  if (!active_ || file_ == nullptr) return;
  if (!header_written_) {
    // A block without a valid format is skipped and the dump stays open for the next one.
    if (header.sample_rate <= 0 || header.channels <= 0) return;
    sample_rate_ = header.sample_rate;
    channels_ = header.channels;
    write_wav_header(file_, sample_rate_, channels_, 0);
    std::fseek(file_, 44, SEEK_SET);
    header_written_ = true;
  } else if (header.sample_rate != sample_rate_ || header.channels != channels_) {
    kavo::core::log()->warn("SystemAudioCapture: WAV dump format changed ({}Hz/{}ch -> {}Hz/{}ch), stopping",
                            sample_rate_, channels_, header.sample_rate, header.channels);
    finalize_locked();
    return;
  }
  // 480 stereo frames make 480 * 2 * 4 = 3840 bytes. `samples` must hold that many.
  const uint64_t bytes = header.frames * static_cast<uint64_t>(channels_) * 4;
  // A block that would take the data past what the header's 32-bit sizes describe ends the dump first,
  // so the file stays a whole, readable WAV.
  if (bytes_written_ + bytes > max_data_bytes_) {
    finalize_locked();
    return;
  }
  std::fwrite(samples, 1, bytes, file_);
  bytes_written_ += bytes;
  frames_written_ += header.frames;
  // Checked after the write, so the last block stays whole: one second at 44100 Hz ends after 92
  // blocks of 480, at 44160 frames.
  const uint64_t limit_frames = static_cast<uint64_t>(max_seconds_) * static_cast<uint64_t>(sample_rate_);
  if (max_seconds_ > 0 && frames_written_ >= limit_frames) finalize_locked();
}

// Needs `mutex_` held; record calls this rather than stop(), which would lock the same mutex
// again. The narrowing to 32 bits loses nothing, since record keeps the byte count within the
// limit. Path and frame count stay readable afterwards.
void WavDump::finalize_locked() {
  if (!active_) return;
  if (file_ != nullptr) {
    if (header_written_) write_wav_header(file_, sample_rate_, channels_, static_cast<uint32_t>(bytes_written_));
    std::fflush(file_);
    std::fclose(file_);
    file_ = nullptr;
  }
  kavo::core::log()->info("SystemAudioCapture: WAV dump saved: {}", path_);
  active_ = false;
  header_written_ = false;
}

}  // namespace kd
