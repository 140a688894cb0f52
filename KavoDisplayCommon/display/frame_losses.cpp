/*
 * Keeps a running total per cause of lost frame and turns the growth since the last report into a
 * log line. The totals are atomic and are not reset, so counting can go on from other threads
 * during a report. The copy of the totals last reported and the period's start are plain members,
 * which is why report_due must stay on one thread.
 */
#include "KavoDisplayCommon/display/frame_losses.h"

#include <fmt/format.h>

namespace kd {

const char* frame_loss_text(frame_loss cause) {
  switch (cause) {
    case frame_loss::late: return "late";
    case frame_loss::queue_full: return "queue full";
    case frame_loss::upload_refused: return "upload refused";
    case frame_loss::decode_failed: return "decode failed";
    case frame_loss::stream_end: return "given back at the stream's end";
    case frame_loss::ndi_output_full: return "output full";
    case frame_loss::ndi_late: return "read back late";
  }
  return "?";
}

bool frame_loss_is_unshown(frame_loss cause) {
  return cause == frame_loss::late || cause == frame_loss::queue_full || cause == frame_loss::upload_refused ||
         cause == frame_loss::decode_failed;
}

namespace {

bool is_ndi_loss(frame_loss cause) { return cause == frame_loss::ndi_output_full || cause == frame_loss::ndi_late; }

}  // namespace

void frame_loss_counts::count(frame_loss cause, uint32_t frames) {
  // Relaxed order is enough, since no other data is published through a counter.
  m_counts[static_cast<size_t>(cause)].fetch_add(frames, std::memory_order_relaxed);
}

uint64_t frame_loss_counts::of(frame_loss cause) const {
  return m_counts[static_cast<size_t>(cause)].load(std::memory_order_relaxed);
}

uint64_t frame_loss_counts::dropped() const {
  uint64_t sum = 0;
  for (size_t i = 0; i < frame_loss_causes; ++i)
    if (frame_loss_is_unshown(static_cast<frame_loss>(i))) sum += m_counts[i].load(std::memory_order_relaxed);
  return sum;
}

std::string frame_loss_counts::report_due(int64_t now_ns) {
  // The first call only starts the clock and returns empty; losses counted before it appear in the
  // first line.
  if (!m_period_started) {
    m_period_started = true;
    m_period_start_ns = now_ns;
  }
  if (now_ns - m_period_start_ns < report_period_ns) return {};
  // The next period runs from this call, not from the planned end: a report made at 10.4 s puts
  // the next at 20.4 s or later.
  m_period_start_ns = now_ns;
  std::array<uint64_t, frame_loss_causes> now_counts{};
  bool lost = false;
  bool ndi_lost = false;
  for (size_t i = 0; i < frame_loss_causes; ++i) {
    const auto cause = static_cast<frame_loss>(i);
    // Read once per cause and used for the test, the printed difference and m_reported, so a frame
    // counted meanwhile falls into the next period instead of vanishing.
    now_counts[i] = m_counts[i].load(std::memory_order_relaxed);
    const bool changed = now_counts[i] != m_reported[i];
    // Frames given back at the stream's end do not cause a line by themselves, and neither group
    // below prints them.
    lost = lost || (changed && cause != frame_loss::stream_end);
    ndi_lost = ndi_lost || (changed && is_ndi_loss(cause));
  }
  if (!lost) {
    m_reported = now_counts;
    return {};
  }
  const auto counts_of = [&](bool (*in_group)(frame_loss)) {
    std::string part;
    for (size_t i = 0; i < frame_loss_causes; ++i) {
      const auto cause = static_cast<frame_loss>(i);
      if (!in_group(cause)) continue;
      if (!part.empty()) part += ',';
      // Growth, not the total: 12 now with 9 already reported prints 3. Causes in the group
      // without growth print 0.
      part += fmt::format(" {} {}", frame_loss_text(cause), now_counts[i] - m_reported[i]);
    }
    return part;
  };
  std::string line = "frames not shown in the last 10 s:" + counts_of(frame_loss_is_unshown);
  if (ndi_lost) line += "; shown but not sent over NDI:" + counts_of(is_ndi_loss);
  m_reported = now_counts;
  return line;
}

}  // namespace kd
