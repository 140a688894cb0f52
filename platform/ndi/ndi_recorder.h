#pragma once
// The built-in recorder: the backend that KAVO_NDI_BACKEND=recorder selects (ndi_lib.h). It answers
// the NDI calls as a runtime would where the display's output depends on it, and keeps what it was sent
// for tests to inspect:
//   - send_video_v2 and the audio sends are synchronous: what is kept is copied before they return, and
//     the caller's buffer is never read again;
//   - a sender made with clock_video (clock_audio) makes each video (audio) send return no sooner than
//     one period of the previous one after the previous one returned (send_clock.h);
//   - a frame is read over the extent its FourCC gives (frame_extent.h) and never beyond;
//   - a timecode of NDIlib_send_timecode_synthesize is replaced by the time since the sender's first
//     send, in 100 ns units by the steady clock (the first send of a sender gets 0);
//   - a call it cannot take (null or unknown sender, a frame or block it cannot read) does nothing but
//     count as refused, with the reason kept.
// Only the last `window` sends of each kind (video, audio) are kept, with counters for everything, so a
// long run holds no growing memory. Checksums and contents are kept only when a test asks for them.
// Every function here may be called from any thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/fbstring.h"

namespace kavo::platform::ndi::recorder {

inline constexpr std::size_t window = 64;

struct sender_record {
  std::uint64_t id = 0;  // 1 for the first sender made since the process started
  fbstring name;         // "" for a null p_ndi_name
  bool has_name = false;
  fbstring groups;
  bool has_groups = false;
  bool clock_video = false;
  bool clock_audio = false;
};

struct video_send {
  std::uint64_t sequence = 0;  // 1 for the first video send kept since reset
  std::uint64_t sender = 0;    // sender_record::id
  std::chrono::steady_clock::time_point returned_at{};
  int xres = 0;
  int yres = 0;
  std::uint32_t fourcc = 0;
  int frame_rate_N = 0;
  int frame_rate_D = 0;
  float picture_aspect_ratio = 0.0f;
  int frame_format_type = 0;
  std::int64_t timecode = 0;       // as given
  std::int64_t sent_timecode = 0;  // as given, or synthesized
  bool timecode_synthesized = false;
  int line_stride_in_bytes = 0;
  std::uintptr_t data_address = 0;  // p_data as given; only compared, never read after the call
  fbstring metadata;
  bool has_metadata = false;
  std::int64_t timestamp = 0;
  std::size_t extent_bytes = 0;      // the bytes read from p_data
  std::uint64_t checksum = 0;        // FNV-1a (64-bit) of the extent, when asked
  std::vector<std::uint8_t> pixels;  // the extent, when asked
};

enum class audio_format { pcm16, float32 };

struct audio_send {
  std::uint64_t sequence = 0;  // 1 for the first audio send kept since reset, either format
  std::uint64_t sender = 0;
  std::chrono::steady_clock::time_point returned_at{};
  audio_format format = audio_format::float32;
  int sample_rate = 0;
  int no_channels = 0;
  int no_samples = 0;
  std::int64_t timecode = 0;
  std::int64_t sent_timecode = 0;
  bool timecode_synthesized = false;
  int reference_level = 0;  // pcm16 only
  std::uintptr_t data_address = 0;
  std::uint64_t checksum = 0;               // FNV-1a (64-bit) of the samples' bytes, when asked
  std::vector<std::int16_t> pcm16_samples;  // interleaved, when asked
  std::vector<float> float32_samples;       // interleaved, when asked
};

// Since the last reset.
struct counters {
  std::uint64_t senders_created = 0;
  std::uint64_t senders_destroyed = 0;
  std::uint64_t video_sends = 0;
  std::uint64_t pcm16_sends = 0;
  std::uint64_t float32_sends = 0;
  std::uint64_t refused_calls = 0;
};

struct capture_options {
  bool checksums = false;
  bool contents = false;  // pixels and samples; ask only with small frames
};

// What is kept of each send from now on (the default keeps neither).
void set_capture(const capture_options& options);

// The senders made and not destroyed, oldest first.
std::vector<sender_record> open_senders();
// The last `window` sends, oldest first.
std::vector<video_send> video_sends();
std::vector<audio_send> audio_sends();
counters counts();
// Why the last refused call was refused ("" when none was).
fbstring last_refusal();

// Clears the kept sends, the counters and the refusal and restores the default capture; open senders
// stay open and their clocks keep running. Opens the gates.
void reset();

// A gate in front of one kind of send, to back the caller's queue up as a slow network would: while
// it is held, sends of that kind wait inside the call (before anything is read) until it is released.
enum class send_kind { video, audio };
void hold(send_kind kind);
void release(send_kind kind);
// Sends of the kind waiting at its gate now.
std::size_t waiting_at_gate(send_kind kind);

}  // namespace kavo::platform::ndi::recorder
