#include "bench/idle_screens/idle_cases.h"

#include <imgui.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "KavoDisplay/app_linux.h"
#include "KavoDisplay/main_entry.h"
#include "bench/display_road/road_common.h"
#include "bench/display_road/timed_publisher.h"
#include "bench/support/child_figures.h"
#include "network/zmq/client_zmq.h"
#include "network/zmq/steady_time.h"
#include "system/app/app.h"

namespace bench_idle {
namespace {

using wall_clock = std::chrono::steady_clock;

// Frames drawn once the screen stands, before the count starts: the first of them make what the
// screen keeps (a cached picture, the UI's buffers).
constexpr int settle_frames = 30;
// A case whose screen does not stand within this many draws (30 s at 60 fps) gives up.
constexpr int give_up_draws = 1800;
// "No signal" shows after 2 s of silence; the count starts a little later, clear of the edge.
constexpr int64_t silence_before_count_ms = 2200;

double process_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Counts `frames` draws once the screen has stood for settle_frames: the process's CPU time (all its
// threads) and the wall time from the first counted draw to the last, per frame.
class frame_meter {
 public:
  explicit frame_meter(int frames) : m_frames(frames) {}

  // Called at each draw; true once the count is complete or the case has given up.
  bool frame(bool standing) {
    ++m_draws;
    if (m_counted < 0) {
      if (!standing) return m_draws > give_up_draws;
      if (++m_standing < settle_frames) return false;
      m_counted = 0;
      m_cpu_start_ms = process_cpu_ms();
      m_wall_start = wall_clock::now();
      return false;
    }
    // A screen that stops standing while counted (a picture arriving, a closed link) spoils the count.
    if (!standing) m_spoiled = true;
    if (++m_counted < m_frames) return false;
    m_cpu_ms = process_cpu_ms() - m_cpu_start_ms;
    m_wall_ms = std::chrono::duration<double, std::milli>(wall_clock::now() - m_wall_start).count();
    return true;
  }

  bool complete() const { return m_counted == m_frames && !m_spoiled; }

  std::string figures(const ImVec2& window) const {
    std::ostringstream out;
    out << "idle-case cpu_ms=" << m_cpu_ms / m_frames << " wall_ms=" << m_wall_ms / m_frames << " frames=" << m_frames
        << " width=" << window.x << " height=" << window.y;
    return out.str();
  }

 private:
  int m_frames;
  int m_draws = 0;
  int m_standing = 0;
  int m_counted = -1;
  bool m_spoiled = false;
  double m_cpu_start_ms = 0.0;
  wall_clock::time_point m_wall_start;
  double m_cpu_ms = 0.0;
  double m_wall_ms = 0.0;
};

// The shell's frame with an empty draw and the Dear ImGui window UI drawing an empty frame, as
// bench_frame_loop's "empty UI" loop, paced as every window is.
class empty_ui_app final : public kavo::app {
 public:
  explicit empty_ui_app(frame_meter& meter) : m_meter(meter) {}
  bool on_entry() override { return true; }
  void on_exit() override {}
  bool init() override { return true; }
  void shutdown() override {}
  void draw() override {
    m_window = ImGui::GetMainViewport()->Size;
    if (m_meter.frame(true)) quit();
  }
  ImVec2 window() const { return m_window; }

 private:
  frame_meter& m_meter;
  ImVec2 m_window;
};

// KavoDisplay's application object with the platform settings of its Linux object (extended-range
// drawables, no secondary window), its window at the screen's corner.
class idle_view_app final : public kd::a {
 public:
  idle_view_app(frame_meter& meter, std::function<bool(kd::MainView&)> standing)
      : m_meter(meter), m_standing(std::move(standing)) {}
  bool on_entry() override { return true; }
  kavo::fbstring get_lng_path() override { return {}; }
  void add_platform_settings(kavo::app_settings& settings) override {
    kd::add_linux_window_settings(settings);
    settings.x = 0;
    settings.y = 0;
  }
  void draw() override {
    kd::a::draw();
    m_window = ImGui::GetMainViewport()->Size;
    if (m_meter.frame(m_standing(main_view()))) quit();
  }
  ImVec2 window() const { return m_window; }

 private:
  frame_meter& m_meter;
  std::function<bool(kd::MainView&)> m_standing;
  ImVec2 m_window;
};

// XDG_DATA_HOME and XDG_RUNTIME_DIR in a fresh folder for the process, config.ini written there.
class private_home {
 public:
  explicit private_home(const std::string& config_text) {
    char folder[] = "/tmp/bench_idle_screens_XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    m_folder = folder;
    const std::string data = m_folder + "/data";
    std::system(("mkdir -p '" + data + "/KavoDisplay'").c_str());
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", m_folder.c_str(), 1);
    std::ofstream(data + "/KavoDisplay/config.ini") << config_text;
  }
  ~private_home() {
    if (!m_folder.empty()) std::system(("rm -rf '" + m_folder + "'").c_str());
  }
  bool made() const { return !m_folder.empty(); }

 private:
  std::string m_folder;
};

std::string view_config(const std::string& extra) {
  return "window_w=" + std::to_string(window_width) + "\nwindow_h=" + std::to_string(window_height) +
         "\nview_mode=1\nautoconnect2=false\n" + extra;
}

int run_reference(int frames) {
  private_home home("");
  if (!home.made()) return 1;
  frame_meter meter(frames);
  empty_ui_app app(meter);
  kavo::app_settings settings;
  settings.title = "empty UI frame";
  settings.x = 0;
  settings.y = 0;
  settings.width = window_width;
  settings.height = window_height;
  settings.secondary_window = false;
  kavo::app::run(app, settings);
  if (!meter.complete()) return 1;
  std::printf("%s\n", meter.figures(app.window()).c_str());
  return 0;
}

// Nothing connected: the picture and the "Connect" button.
int run_start_screen(int frames) {
  private_home home(view_config(""));
  if (!home.made()) return 1;
  frame_meter meter(frames);
  idle_view_app app(meter, [](kd::MainView& view) { return !view.connection.connected && view.ui.background_texture; });
  kd::main_entry(app);
  if (!meter.complete()) return 1;
  std::printf("%s\n", meter.figures(app.window()).c_str());
  return 0;
}

// A publisher sends a fifth of a second of 1080p frames and goes, keep-alives and all. The view's
// client is installed without a time-out, as the main view's tests install theirs, so the link stays
// open and silent and "No signal" stands over the last picture.
int run_no_signal(int frames) {
  private_home home(view_config(""));
  if (!home.made()) return 1;
  const std::string stream = bench_road::unique_stream("idle");
  bench_road::road_case sent;
  sent.width = window_width;
  sent.height = window_height;
  sent.format = 1;
  sent.fps = 60.0;
  sent.seconds = 0.2;
  auto publisher = std::make_unique<bench_road::timed_publisher>(stream, sent);
  bool started = false;
  frame_meter meter(frames);
  idle_view_app app(meter, [&](kd::MainView& view) {
    if (!view.connection.client) {
      view.connection.client = std::make_shared<kavo::network::client_zmq>(view.frame_pool, stream.c_str(),
                                                                           kavo::network::client_zmq_type::ipc, nullptr,
                                                                           kavo::network::queue_mode_policy);
      view.connection.connected = view.connection.client->start(nullptr);
      return false;
    }
    if (!started) {
      started = publisher->start();
      return false;
    }
    if (publisher) {
      if (publisher->done()) publisher.reset();
      return false;
    }
    const int64_t silent_ms =
        (kavo::network::steady_now_ns() - view.connection.client->last_receive_ns.load()) / 1'000'000;
    return view.connection.connected && view.processing.frame_display.display_output &&
           silent_ms >= silence_before_count_ms;
  });
  kd::main_entry(app);
  if (!meter.complete()) return 1;
  std::printf("%s\n", meter.figures(app.window()).c_str());
  return 0;
}

}  // namespace

int run_case(const std::string& name, int frames) {
  if (name == "reference") return run_reference(frames);
  if (name == "start_screen") return run_start_screen(frames);
  if (name == "no_signal") return run_no_signal(frames);
  std::fprintf(stderr, "bench_idle_screens: no case '%s'\n", name.c_str());
  return 1;
}

std::map<std::string, double> measure_case(const std::string& self, const std::string& name, int frames) {
  return bench_support::child_figures("'" + self + "' --case " + name + " " + std::to_string(frames), "idle-case");
}

}  // namespace bench_idle
