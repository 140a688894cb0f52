#include "KavoDisplayCommon/main_view/diagnostics/road_trace.h"

#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "KavoDisplayCommon/main_view/diagnostics/road_counts.h"
#include "core/log/logger.h"
#include "network/zmq/steady_time.h"
#include "system/app_linux_gl/frames/window_render_stats.h"

namespace kd {
namespace {

// The lines of about 10 s at 60 frames per second; written out with every counts line anyway.
constexpr size_t trace_buffer_bytes = 64 * 1024;

uint64_t main_window_presents() { return kavo::g_window_render_stats[0].frames_presented.load(); }

// The shell stamps each present on the steady clock, which is CLOCK_MONOTONIC here.
int64_t last_present_ns() {
  return std::llround(kavo::g_window_render_stats[0].last_presentation_s.load() * 1e9);
}

}  // namespace

std::string road_frame_line(double time, int64_t present_ns) { return fmt::format("frame {} {}", time, present_ns); }

road_trace::~road_trace() {
  if (m_file != nullptr) std::fclose(m_file);
}

void road_trace::open_from_environment() {
  const char* path = std::getenv(environment_variable);
  if (m_file != nullptr || path == nullptr || path[0] == '\0') return;
  m_file = std::fopen(path, "a");
  if (m_file == nullptr) {
    kavo::core::log()->warn("road_trace: cannot open {}: {}", path, std::strerror(errno));
    return;
  }
  std::setvbuf(m_file, nullptr, _IOFBF, trace_buffer_bytes);
  kavo::core::log()->info("road_trace: writing to {}", path);
}

void road_trace::note_processed(double time) {
  // A frame still waiting was replaced before any present showed it.
  if (m_waiting) write_line(road_frame_line(m_waiting->time, -1));
  m_waiting = processed_frame{time, main_window_presents()};
}

void road_trace::note_ui_frame(MainView& view) {
  if (m_waiting && main_window_presents() > m_waiting->presents_before) {
    // One render per UI frame: the swap after the processing is the latest one.
    write_line(road_frame_line(m_waiting->time, last_present_ns()));
    m_waiting.reset();
  }
  const int64_t now_ns = kavo::network::steady_now_ns();
  if (now_ns >= m_counts_due_ns) write_counts(view, now_ns);
}

void road_trace::write_counts(MainView& view, int64_t now_ns) {
  write_line(road_counts_line(now_ns, read_road_counts(view)));
  std::fflush(m_file);
  m_counts_due_ns = now_ns + counts_period_ns;
}

void road_trace::finish(MainView& view) {
  if (m_file == nullptr) return;
  write_counts(view, kavo::network::steady_now_ns());
  std::fclose(m_file);
  m_file = nullptr;
}

void road_trace::write_line(const std::string& line) {
  std::fputs(line.c_str(), m_file);
  std::fputc('\n', m_file);
}

}  // namespace kd
