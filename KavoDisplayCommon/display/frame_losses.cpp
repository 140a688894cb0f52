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
  }
  return "?";
}

void frame_loss_counts::count(frame_loss cause, uint32_t frames) {
  m_counts[static_cast<size_t>(cause)].fetch_add(frames, std::memory_order_relaxed);
}

uint64_t frame_loss_counts::of(frame_loss cause) const {
  return m_counts[static_cast<size_t>(cause)].load(std::memory_order_relaxed);
}

uint64_t frame_loss_counts::dropped() const {
  uint64_t sum = 0;
  for (size_t i = 0; i < frame_loss_causes; ++i)
    if (static_cast<frame_loss>(i) != frame_loss::stream_end) sum += m_counts[i].load(std::memory_order_relaxed);
  return sum;
}

std::string frame_loss_counts::report_due(int64_t now_ns) {
  if (!m_period_started) {
    m_period_started = true;
    m_period_start_ns = now_ns;
  }
  if (now_ns - m_period_start_ns < report_period_ns) return {};
  m_period_start_ns = now_ns;
  std::array<uint64_t, frame_loss_causes> now_counts{};
  bool lost = false;
  for (size_t i = 0; i < frame_loss_causes; ++i) {
    now_counts[i] = m_counts[i].load(std::memory_order_relaxed);
    lost = lost || (now_counts[i] != m_reported[i] && static_cast<frame_loss>(i) != frame_loss::stream_end);
  }
  if (!lost) {
    m_reported = now_counts;
    return {};
  }
  std::string line = "frames not shown in the last 10 s:";
  for (size_t i = 0; i < frame_loss_causes; ++i) {
    if (static_cast<frame_loss>(i) == frame_loss::stream_end) continue;
    line += fmt::format(" {} {}", frame_loss_text(static_cast<frame_loss>(i)), now_counts[i] - m_reported[i]);
    if (i + 2 < frame_loss_causes) line += ',';
  }
  m_reported = now_counts;
  return line;
}

}  // namespace kd
