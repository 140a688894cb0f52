/*
 * Runs the display application against the forked publisher and turns the run into one line of
 * key=value figures. run_whole_road prepares a temporary home with a configuration, creates the
 * publisher and then the application, and hands the latter to main_entry. From there each draw()
 * books the previous frame's present, runs the application's own draw and moves the stream through
 * start, sampling and end, while observe() notes when frames pass each point. Once main_entry has
 * returned, figures() condenses what was gathered.
 */
#include "bench/display_road/whole_road.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <epoxy/gl.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "KavoDisplay/app_linux.h"
#include "KavoDisplay/main_entry.h"
#include "bench/display_road/allocation_count.h"
#include "bench/display_road/memory_after_stream.h"
#include "bench/display_road/road_figures.h"
#include "bench/display_road/road_memory.h"
#include "bench/display_road/thread_cpu.h"
#include "bench/display_road/timed_publisher.h"
#include "bench/support/child_figures.h"
#include "color/icc/builtin_profile_bytes.h"
#include "network/zmq/steady_time.h"
#include "system/app_linux_gl/frames/window_render_stats.h"
#include "system/transfers/texture_transfer_stats.h"

namespace bench_road {
namespace {

using road_point = kd::MainView::road_point;

// The points of a frame's road that are timed, in order; the present is the benchmark's own.
enum stage : size_t { received, dequeued, uploaded, taken, processed, presented, stage_count };

// A space or an equals sign inside a key would break the key=value line, so "a b" becomes "a_b".
std::string key_of(std::string name) {
  for (char& c : name)
    if (c == ' ' || c == '=') c = '_';
  return name;
}

// KavoDisplay's application object with the benchmark's eyes on it: the frames each draw processed,
// presented by the swap that follows it.
class bench_app final : public kd::a {
 public:
  // Each stage gets one slot per frame, preset to 0, the value quantile() leaves out as never
  // measured.
  bench_app(timed_publisher& publisher, const road_case& c)
      : m_publisher(publisher), m_case(c), m_stage_ms(stage_count, std::vector<double>(c.frames(), 0.0)) {
    main_view().road_observer = [this](road_point point, const image_header& h) { observe(point, h); };
  }

  bool on_entry() override { return true; }
  kavo::fbstring get_lng_path() override { return {}; }
  void add_platform_settings(kavo::app_settings& settings) override { kd::add_linux_window_settings(settings); }

  void draw() override {
    // The swap after the previous draw presented what that draw processed.
    const double presented_s = kavo::g_window_render_stats[0].last_presentation_s.load();
    // At most one frame is booked per draw, and m_shown counts these. The presentation time is in
    // seconds and becomes nanoseconds, to be set against the send time.
    if (m_shown_last_draw >= 0 && presented_s > 0.0) {
      stage_at(presented, static_cast<uint64_t>(m_shown_last_draw), static_cast<int64_t>(presented_s * 1e9));
      ++m_shown;
    }
    m_shown_last_draw = -1;
    // The stall comes before draw_start is read, so the sleep doesn't count as drawing time.
    stall_once();
    if (m_case.breakdown) {
      // The previous frame's UI rendering and present, as the shell timed them.
      const auto& stats = kavo::g_window_render_stats[0];
      if (m_stream_start_ns != 0 && m_stream_end_ns == 0) {
        m_ui_render_ms.push_back(stats.ui_render_ms.load());
        m_present_ms.push_back(stats.present_ms.load());
      }
      glFinish();
    }
    const int64_t draw_start = kavo::network::steady_now_ns();
    kd::a::draw();
    if (m_case.breakdown) glFinish();
    const double draw_ms = static_cast<double>(kavo::network::steady_now_ns() - draw_start) / 1e6;
    {
      // Locked only after kd::a::draw() has returned: observe() takes the same non-recursive
      // mutex, so a point reported on this thread from inside that draw would deadlock.
      std::lock_guard lock(m_mutex);
      const bool new_frame = !m_processed_this_draw.empty();
      if (new_frame) {
        // When one draw processes several frames, the last counts as the one shown: after 41 and
        // 42, only 42 gets a present time and 41 keeps its 0.
        m_shown_last_draw = m_processed_this_draw.back();
        m_processed_this_draw.clear();
      }
      if (m_stream_start_ns != 0 && m_stream_end_ns == 0) (new_frame ? m_draw_with_frame_ms : m_draw_ms).push_back(draw_ms);
    }
    m_min_free = std::min(m_min_free, main_view().frame_pool.free_slots());
    watch_the_stream();
  }

  // Each stage's time is counted from the frame's send, so the stage figures are cumulative and
  // not the cost of one step: a received_ms of 2 and an uploaded_ms of 5 put about 3 ms between
  // those two points.
  std::string figures() {
    std::lock_guard lock(m_mutex);
    std::ostringstream out;
    const uint64_t sent = m_publisher.frames();
    const double seconds = m_case.seconds;
    kd::MainView& view = main_view();
    out << "whole-road started=" << (m_started ? 1 : 0) << " shown_fps=" << static_cast<double>(m_shown) / seconds
        << " latency_median_ms=" << quantile(m_stage_ms[presented], 0.5)
        << " latency_p99_ms=" << quantile(m_stage_ms[presented], 0.99)
        << " received_ms=" << quantile(m_stage_ms[received], 0.5)
        << " dequeued_ms=" << quantile(m_stage_ms[dequeued], 0.5)
        << " uploaded_ms=" << quantile(m_stage_ms[uploaded], 0.5)
        << " main_thread_ms=" << quantile(m_stage_ms[taken], 0.5)
        << " processed_ms=" << quantile(m_stage_ms[processed], 0.5) << " sent=" << sent
        << " received=" << m_count[received] << " shown=" << m_shown << " dequeued=" << m_count[dequeued]
        << " uploaded=" << m_count[uploaded] << " processed=" << m_count[processed]
        << " dropped_link_or_no_buffers=" << sent - std::min(sent, m_count[received])
        << " dropped_total=" << view.counts.dropped_frames.load() << " min_free_receive_buffers=" << m_min_free
        << " display_idle_ticks=" << view.counts.idle_ticks.load() << " ui_fps="
        << static_cast<double>(m_ui_frames_at_end - m_ui_frames_at_start) /
               std::max(1e-9, static_cast<double>(m_stream_end_ns - m_stream_start_ns) / 1e9)
        << " queue_depth=" << kd::queue_depth::depth;
    for (size_t i = 0; i < kd::frame_loss_causes; ++i)
      out << " lost_" << key_of(kd::frame_loss_text(static_cast<kd::frame_loss>(i))) << "="
          << view.counts.losses.of(static_cast<kd::frame_loss>(i));
    // Latency per window of the stream, by the frames' send times.
    road_figures whole;
    whole.present_ms = m_stage_ms[presented];
    // At 60 fps a window is 600 frames, so a 60 s stream of 3600 frames has 6 windows; a remainder
    // gets a shorter window at the end.
    const auto per_window = static_cast<size_t>(latency_window_s * m_case.fps);
    // m_window_lost holds running totals, so each window prints its difference from the one
    // before: totals of 3, 5 and 5 print as 3, 2 and 0. A window without a sample prints 0.
    for (size_t w = 0; w < whole.window_count(per_window); ++w)
      out << " w" << w << "_median_ms=" << whole.window_percentile(w, per_window, 0.5) << " w" << w
          << "_p99_ms=" << whole.window_percentile(w, per_window, 0.99) << " w" << w
          << "_rss_mib=" << (w < m_window_rss.size() ? static_cast<double>(m_window_rss[w]) / 1048576.0 : 0.0) << " w"
          << w << "_lost="
          << (w < m_window_lost.size() ? m_window_lost[w] - (w > 0 && w - 1 < m_window_lost.size() ? m_window_lost[w - 1] : 0)
                                       : 0);
    // Where the time went, as a share of one core over the stream, by thread.
    const double stream_s = static_cast<double>(m_stream_end_ns - m_stream_start_ns) / 1e9;
    // Without both a start and an end of the stream the difference isn't positive, and the CPU and
    // allocation keys are left out.
    if (stream_s > 0.0) {
      // 3 s of CPU over a 60 s stream prints as 5; threads working in parallel under one name can
      // exceed 100.
      for (const auto& [name, cpu_s] : cpu_by_name(m_threads_at_start, m_threads_at_end))
        out << " cpu_" << key_of(name) << "=" << 100.0 * cpu_s / stream_s;
      // At least 1, so that a run that received nothing doesn't divide by zero; the same guard
      // serves the uploads below.
      const uint64_t frames = std::max<uint64_t>(1, m_count[received]);
      out << " allocs_per_frame=" << static_cast<double>(m_allocs_at_end.calls - m_allocs_at_start.calls) / frames
          << " large_allocs_per_frame="
          << static_cast<double>(m_allocs_at_end.large_calls - m_allocs_at_start.large_calls) / frames
          << " alloc_kib_per_frame="
          << static_cast<double>(m_allocs_at_end.bytes - m_allocs_at_start.bytes) / 1024.0 / frames;
    }
    out << " " << m_peak.line("peak_") << " " << m_end.line("end_") << m_around_stream.figures();
    if (m_case.breakdown) {
      // The transfer totals cover more than the stream, so the step times come from the difference
      // between the two readings, in nanoseconds, spread over the uploads written between them.
      const double uploads = static_cast<double>(std::max<uint64_t>(1, m_transfers_at_end.uploads_written -
                                                                           m_transfers_at_start.uploads_written));
      out << " step_upload_copy_ms="
          << static_cast<double>(m_transfers_at_end.upload_copy_ns - m_transfers_at_start.upload_copy_ns) / 1e6 / uploads
          << " step_upload_ms="
          << static_cast<double>(m_transfers_at_end.upload_write_ns - m_transfers_at_start.upload_write_ns) / 1e6 / uploads
          << " step_draw_with_frame_ms=" << quantile(m_draw_with_frame_ms, 0.5)
          << " step_draw_ms=" << quantile(m_draw_ms, 0.5) << " step_ui_render_ms=" << quantile(m_ui_render_ms, 0.5)
          << " step_present_ms=" << quantile(m_present_ms, 0.5);
    }
    return out.str();
  }

 private:
  // The one stall of the main thread, at its time into the stream.
  void stall_once() {
    if (m_stalled || m_case.stall_at_s < 0.0 || m_stream_start_ns == 0) return;
    if (kavo::network::steady_now_ns() - m_stream_start_ns < static_cast<int64_t>(m_case.stall_at_s * 1e9)) return;
    m_stalled = true;
    // Goes through microseconds to keep fractions: a stall_ms of 0.5 sleeps 500 µs.
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(m_case.stall_ms * 1000.0)));
  }

  // Starts the stream once connected, samples the memory once a second, takes the thread and
  // allocation readings at the stream's start and end, and quits a while after its last frame.
  void watch_the_stream() {
    kd::MainView& view = main_view();
    const int64_t now = kavo::network::steady_now_ns();
    if (!m_started && view.connection.connected) {
      // The starting readings come before start(), which blocks this thread while it waits and
      // lets the frames flow before it returns. When start() gives false, the next draw that finds
      // the connection up takes them afresh and tries again.
      m_threads_at_start = read_thread_times();
      m_allocs_at_start = read_allocation_counts();
      m_ui_frames_at_start = kavo::g_window_render_stats[0].frames_presented.load();
      kavo::system::statistics::get_texture_transfer_stats(m_transfers_at_start);
      m_around_stream.before = resident_bytes();
      m_started = m_publisher.start();
      // `now` was read before start() waited, so the measured stretch includes that wait, at least
      // 100 ms.
      m_stream_start_ns = now;
    }
    if (!m_started) {
      // Counts draws, not time: 600 of them may pass without a started stream before the
      // application is told to quit.
      if (++m_waiting_draws > 600) quit();
      return;
    }
    if (now - m_last_sample_ns >= 1'000'000'000) {
      m_last_sample_ns = now;
      const road_holdings held = read_road_holdings(view);
      // The whole snapshot is replaced, so the peak_ figures all belong to the sample with the
      // highest resident size and aren't separate maxima.
      if (held.resident >= m_peak.resident) m_peak = held;
      // A sample 25.3 s into the stream falls in window 2. The resize fills windows that were
      // skipped, as in a long stall, with 0.
      const auto window = static_cast<size_t>(static_cast<double>(now - m_stream_start_ns) / 1e9 / latency_window_s);
      if (m_window_rss.size() <= window) m_window_rss.resize(window + 1, 0);
      m_window_rss[window] = std::max(m_window_rss[window], held.resident);
      if (m_window_lost.size() <= window) m_window_lost.resize(window + 1, 0);
      m_window_lost[window] = view.counts.losses.dropped();
    }
    if (!m_publisher.done()) return;
    // The end readings are taken once, at the first draw that finds the sender done; later draws
    // only add memory readings until the wait is over.
    if (m_stream_end_ns == 0) {
      m_stream_end_ns = now;
      m_threads_at_end = read_thread_times();
      m_allocs_at_end = read_allocation_counts();
      m_ui_frames_at_end = kavo::g_window_render_stats[0].frames_presented.load();
      kavo::system::statistics::get_texture_transfer_stats(m_transfers_at_end);
    }
    const auto since_end_s = static_cast<size_t>(static_cast<double>(now - m_stream_end_ns) / 1e9);
    // Adds one reading per elapsed second: at 0.4 s the list is empty and gets entry 0, at 0.9 s
    // nothing is added, and at 1.2 s entry 1 follows.
    if (m_around_stream.after.size() <= since_end_s) m_around_stream.after.push_back(resident_bytes());
    if (static_cast<double>(now - m_stream_end_ns) / 1e9 > seconds_after_stream()) {
      // A resident size of 0 means not read yet, so further draws after quit() keep the first
      // reading.
      if (m_end.resident == 0) m_end = read_road_holdings(view);
      quit();
    }
  }

  // Finds the frame by the index the publisher put in the header's time. The cast relies on
  // road_point's values running in the same order as the stages from received to processed.
  void observe(road_point point, const image_header& h) {
    const auto slot = static_cast<size_t>(point);
    if (slot >= presented) return;  // given back by the clean-up: the benchmark's stream never stops midway
    const int64_t now = kavo::network::steady_now_ns();
    const auto index = static_cast<uint64_t>(h.time);
    std::lock_guard lock(m_mutex);
    ++m_count[slot];
    stage_at(slot, index, now);
    // draw() empties this list after each application draw to learn which frame the next swap
    // shows.
    if (point == road_point::processed) m_processed_this_draw.push_back(static_cast<int64_t>(index));
  }
  // The first time noted for a frame at a stage stands; repeats, indices out of range and frames
  // without a send time are ignored. A frame sent at 5,000,000 ns and seen at 12,500,000 ns gets
  // 7.5 ms.
  void stage_at(size_t slot, uint64_t index, int64_t now_ns) {
    const int64_t sent_ns = m_publisher.send_ns(index);
    if (index >= m_stage_ms[slot].size() || m_stage_ms[slot][index] != 0.0 || sent_ns == 0) return;
    m_stage_ms[slot][index] = static_cast<double>(now_ns - sent_ns) / 1e6;
  }

  // Only borrowed, so the publisher has to outlive the application object.
  timed_publisher& m_publisher;
  road_case m_case;
  std::mutex m_mutex;
  std::vector<std::vector<double>> m_stage_ms;  // by stage, by frame
  uint64_t m_count[stage_count] = {};
  std::vector<int64_t> m_processed_this_draw;
  // -1 when the last draw processed no new frame, so that the following present isn't booked to an
  // old one.
  int64_t m_shown_last_draw = -1;
  uint64_t m_shown = 0;
  // Starts at the 32 slots read_road_holdings() also assumes, and only goes down.
  uint32_t m_min_free = 32;
  bool m_started = false;
  bool m_stalled = false;
  int m_waiting_draws = 0;
  int64_t m_stream_start_ns = 0;
  int64_t m_stream_end_ns = 0;
  int64_t m_last_sample_ns = 0;
  thread_times m_threads_at_start, m_threads_at_end;
  allocation_counts m_allocs_at_start, m_allocs_at_end;
  road_holdings m_peak, m_end;
  memory_after_stream m_around_stream;
  uint64_t m_ui_frames_at_start = 0, m_ui_frames_at_end = 0;
  kavo::system::texture_transfer_stats m_transfers_at_start, m_transfers_at_end;
  // The breakdown's steps, per UI frame: the application's draw with a new frame's passes and without,
  // the UI's rendering and the present.
  std::vector<double> m_draw_with_frame_ms, m_draw_ms, m_ui_render_ms, m_present_ms;
  // The highest resident size sampled in each window.
  std::vector<uint64_t> m_window_rss;
  std::vector<uint64_t> m_window_lost;  // the road's drops so far, at the window's last sample
};

}  // namespace

// Writes the nine fields in the order parse_case_arguments() reads them, so the two must change
// together. The default case gives "1920 1080 3 60 60 10 500 0 0".
std::string case_arguments(const road_case& c) {
  std::ostringstream out;
  out << c.width << " " << c.height << " " << c.format << " " << c.fps << " " << c.seconds << " " << c.stall_at_s << " "
      << c.stall_ms << " " << (c.breakdown ? 1 : 0) << " " << (c.icc ? 1 : 0);
  return out.str();
}

// Expects argv to begin at the width, with exactly nine entries. Text that isn't a number reads as
// 0, which the last line refuses for the size, rate and length; c is already overwritten by then.
bool parse_case_arguments(int argc, char** argv, road_case& c) {
  if (argc != 9) return false;
  c.breakdown = std::atoi(argv[7]) != 0;
  c.icc = std::atoi(argv[8]) != 0;
  c.width = static_cast<uint32_t>(std::atoi(argv[0]));
  c.height = static_cast<uint32_t>(std::atoi(argv[1]));
  c.format = std::atoll(argv[2]);
  c.fps = std::atof(argv[3]);
  c.seconds = std::atof(argv[4]);
  c.stall_at_s = std::atof(argv[5]);
  c.stall_ms = std::atof(argv[6]);
  return c.width > 0 && c.height > 0 && c.fps > 0.0 && c.seconds > 0.0;
}

namespace {

// The display profile KavoDisplay reads from the screen, the root window's _ICC_PROFILE, for as long
// as it lives: the later runs on this display have none.
class screen_profile {
 public:
  screen_profile() : m_display(XOpenDisplay(nullptr)) {
    if (m_display == nullptr) return;
    m_atom = XInternAtom(m_display, "_ICC_PROFILE", False);
    XChangeProperty(m_display, DefaultRootWindow(m_display), m_atom, XA_CARDINAL, 8, PropModeReplace,
                    kavo::color::P3D65_icc, static_cast<int>(kavo::color::P3D65_icc_len));
    // Xlib only queues the change; the sync waits until the server has handled it, so the
    // application finds the property through a connection of its own.
    XSync(m_display, False);
  }
  ~screen_profile() {
    if (m_display == nullptr) return;
    XDeleteProperty(m_display, DefaultRootWindow(m_display), m_atom);
    // Closing the connection also sends the queued deletion.
    XCloseDisplay(m_display);
  }
  screen_profile(const screen_profile&) = delete;
  screen_profile& operator=(const screen_profile&) = delete;
  bool set() const { return m_display != nullptr; }

 private:
  // Null when no display could be opened, which set() reports and the destructor respects.
  Display* m_display;
  Atom m_atom = 0;
};

}  // namespace

int run_whole_road(const road_case& c) {
  // Declared at function level so that the profile stays on the screen until the application is
  // gone.
  std::optional<screen_profile> profile;
  if (c.icc && !profile.emplace().set()) return 1;
  // mkdtemp writes the final name into this array, so it has to be writable, and `home` points
  // into it.
  char home_template[] = "/tmp/bench_display_road_XXXXXX";
  const char* home = mkdtemp(home_template);
  if (home == nullptr) return 1;
  const std::string data = std::string(home) + "/data";
  std::system(("mkdir -p '" + data + "/KavoDisplay'").c_str());
  // Set before the fork and before main_entry, so that the application looks for its data and
  // configuration in the temporary directory.
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", home, 1);
  const std::string stream = unique_stream("whole");
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // application starts.
  std::ofstream(data + "/KavoDisplay/config.ini")
      << "window_w=" << window_width << "\nwindow_h=" << window_height
      << "\nview_mode=1\nautoconnect2=true\nconnect_id=" << stream << "\n";
  int code = 1;
  {
    // Forked before the application starts a thread.
    timed_publisher publisher(stream, c);
    bench_app app(publisher, c);
    code = kd::main_entry(app);
    std::printf("%s\n", app.figures().c_str());
  }
  std::system(("rm -rf '" + std::string(home) + "'").c_str());
  return code;
}

// Builds the command that plays the same case through --whole-road; the second argument is the
// word with which figures() begins its line.
std::map<std::string, double> measure_whole_road(const std::string& self, const road_case& c) {
  return bench_support::child_figures("'" + self + "' --whole-road " + case_arguments(c), "whole-road");
}

}  // namespace bench_road
