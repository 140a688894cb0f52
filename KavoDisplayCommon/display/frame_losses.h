#pragma once
// Frames the display road received and did not show, and frames it showed and did not send over NDI,
// counted by cause, and the rule for telling the log about them: one line per 10 s while frames are
// being lost, with the counts of that period, in the form kavo-frame-sub prints its refusals.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace kd {

enum class frame_loss : uint32_t {
  late,            // the road could not show it in its time: caught up, or replaced while the road was busy
  queue_full,      // the oldest frame of a full queue, given back for the one arriving
  upload_refused,  // refused by the road's checks or the uploader, or dropped by the uploader
  decode_failed,   // a V210 frame whose decode failed
  stream_end,      // given back unseen by the clean-up once the stream stopped
  // Shown, but not sent over NDI:
  ndi_output_full,  // its read-back completed while the NDI output's queue was full
  ndi_late,         // its read-back completed after a later frame's had gone out
};
inline constexpr size_t frame_loss_causes = 7;

const char* frame_loss_text(frame_loss cause);
// The causes of frames the road received and never showed while the stream ran: not stream_end, and
// not the NDI causes, whose frames were shown.
bool frame_loss_is_unshown(frame_loss cause);

class frame_loss_counts {
 public:
  // Any thread.
  void count(frame_loss cause, uint32_t frames = 1);
  uint64_t of(frame_loss cause) const;
  // The causes frame_loss_is_unshown names: the frames the road dropped while the stream ran.
  uint64_t dropped() const;

  // One thread (the display thread): the line to log at `now_ns` when 10 s have passed since the last
  // report and frames were lost since, else empty. The first loss after a quiet period is reported at
  // the end of its period.
  std::string report_due(int64_t now_ns);

  static constexpr int64_t report_period_ns = 10'000'000'000;

 private:
  std::array<std::atomic<uint64_t>, frame_loss_causes> m_counts{};
  std::array<uint64_t, frame_loss_causes> m_reported{};
  int64_t m_period_start_ns = 0;
  bool m_period_started = false;
};

}  // namespace kd
