#include "bench/display_road/whole_road.h"

#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "KavoDisplay/main_entry.h"
#include "bench/display_road/road_common.h"
#include "system/app_linux_gl/frames/window_render_stats.h"

namespace bench_road {
namespace {

using road_point = kd::MainView::road_point;

double median_of(std::vector<double> values, double p = 0.5) {
  values.erase(std::remove(values.begin(), values.end(), 0.0), values.end());
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

// KavoDisplay's application object with the benchmark's eyes on it: the frames each draw processed,
// presented by the swap that follows it.
class bench_app final : public kd::a {
 public:
  bench_app(timed_publisher& publisher, uint64_t frames) : m_publisher(publisher), m_stage_ms(6, std::vector<double>(frames, 0.0)) {
    main_view().road_observer = [this](road_point point, const image_header& h) { observe(point, h); };
  }

  bool on_entry() override { return true; }
  kavo::fbstring get_lng_path() override { return {}; }
  void add_platform_settings(kavo::app_settings& settings) override { settings.secondary_window = false; }

  void draw() override {
    // The swap after the previous draw presented what that draw processed.
    const double presented_s = kavo::g_window_render_stats[0].last_presentation_s.load();
    if (m_shown_last_draw >= 0 && presented_s > 0.0) {
      stage(5, static_cast<uint64_t>(m_shown_last_draw), static_cast<int64_t>(presented_s * 1e9));
      ++m_shown;
    }
    m_shown_last_draw = -1;
    kd::a::draw();
    {
      std::lock_guard lock(m_mutex);
      if (!m_processed_this_draw.empty()) {
        m_shown_last_draw = m_processed_this_draw.back();
        m_processed_this_draw.clear();
      }
    }
    m_min_free = std::min(m_min_free, main_view().frame_pool.free_slots());
    kd::MainView& view = main_view();
    if (!m_started && view.connected) m_started = m_publisher.start();
    if (m_started && m_publisher.done()) {
      if (m_quiet_since == 0) m_quiet_since = kavo::network::steady_now_ns();
      if (kavo::network::steady_now_ns() - m_quiet_since > 700'000'000) quit();
    }
    if (!m_started && ++m_waiting_draws > 600) quit();
  }

  std::string figures(double seconds) {
    std::lock_guard lock(m_mutex);
    std::ostringstream out;
    const uint64_t sent = m_publisher.frames();
    out << "whole-road started=" << (m_started ? 1 : 0) << " shown_fps=" << static_cast<double>(m_shown) / seconds
        << " latency_median_ms=" << median_of(m_stage_ms[5]) << " latency_p99_ms=" << median_of(m_stage_ms[5], 0.99)
        << " received_ms=" << median_of(m_stage_ms[0]) << " dequeued_ms=" << median_of(m_stage_ms[1])
        << " uploaded_ms=" << median_of(m_stage_ms[2]) << " main_thread_ms=" << median_of(m_stage_ms[3])
        << " processed_ms=" << median_of(m_stage_ms[4])
        << " dropped_link_or_no_buffers=" << sent - std::min(sent, m_count[0])
        << " min_free_receive_buffers=" << m_min_free
        << " dropped_queue_full=" << main_view().dropped_frames.load() - static_cast<int64_t>(m_count[1] - m_count[2])
        << " dropped_upload_refused=" << m_count[1] - m_count[2]
        << " dropped_replaced=" << m_count[3] - std::min(m_count[3], m_shown)
        << " display_idle_ticks=" << main_view().idle_ticks.load() << " dequeued=" << m_count[1];
    return out.str();
  }

 private:
  void observe(road_point point, const image_header& h) {
    if (point == road_point::given_back) return;  // the benchmark's stream never stops midway
    const int64_t now = kavo::network::steady_now_ns();
    const auto index = static_cast<uint64_t>(h.time);
    std::lock_guard lock(m_mutex);
    const auto slot = static_cast<size_t>(point);
    ++m_count[slot];
    stage(slot, index, now);
    if (point == road_point::processed) m_processed_this_draw.push_back(static_cast<int64_t>(index));
  }
  void stage(size_t slot, uint64_t index, int64_t now_ns) {
    if (index >= m_stage_ms[slot].size() || m_stage_ms[slot][index] != 0.0) return;
    m_stage_ms[slot][index] = static_cast<double>(now_ns - m_publisher.send_ns(index)) / 1e6;
  }

  timed_publisher& m_publisher;
  std::mutex m_mutex;
  std::vector<std::vector<double>> m_stage_ms;  // received, dequeued, uploaded, taken, processed, presented
  uint64_t m_count[5] = {0, 0, 0, 0, 0};
  std::vector<int64_t> m_processed_this_draw;
  int64_t m_shown_last_draw = -1;
  uint64_t m_shown = 0;
  uint32_t m_min_free = 32;
  bool m_started = false;
  int m_waiting_draws = 0;
  int64_t m_quiet_since = 0;
};

}  // namespace

int run_whole_road(uint32_t width, uint32_t height, int64_t format, double seconds) {
  char home_template[] = "/tmp/bench_display_road_XXXXXX";
  const char* home = mkdtemp(home_template);
  if (home == nullptr) return 1;
  const std::string data = std::string(home) + "/data";
  std::system(("mkdir -p '" + data + "/KavoDisplay'").c_str());
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", home, 1);
  const std::string stream = unique_stream("whole");
  std::ofstream(data + "/KavoDisplay/config.ini")
      << "window_w=" << window_width << "\nwindow_h=" << window_height
      << "\nview_mode=1\nautoconnect2=true\nconnect_id=" << stream << "\n";
  int code = 1;
  {
    timed_publisher publisher(stream, width, height, format_of(format), seconds);
    bench_app app(publisher, publisher.frames());
    code = kd::main_entry(app);
    std::printf("%s\n", app.figures(seconds).c_str());
  }
  std::system(("rm -rf '" + std::string(home) + "'").c_str());
  return code;
}

std::map<std::string, double> measure_whole_road(const std::string& self, uint32_t width, uint32_t height,
                                                 int64_t format, double seconds) {
  std::map<std::string, double> figures;
  const std::string command = "'" + self + "' --whole-road " + std::to_string(width) + " " + std::to_string(height) +
                              " " + std::to_string(format) + " " + std::to_string(seconds) + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return figures;
  char line[4096];
  while (std::fgets(line, sizeof(line), pipe) != nullptr) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word != "whole-road") continue;
    while (words >> word) {
      const auto equals = word.find('=');
      if (equals != std::string::npos) figures[word.substr(0, equals)] = std::atof(word.c_str() + equals + 1);
    }
  }
  if (pclose(pipe) != 0) figures.clear();
  return figures;
}

}  // namespace bench_road
