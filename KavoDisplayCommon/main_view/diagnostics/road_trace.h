#pragma once
// A trace of the display road for a run watched from outside (scripts/soak.sh): when KAVO_ROAD_TRACE
// names a file at init, the main view appends one line to it for each new frame its window presents
// and, every 2 s and at shutdown, one line of the road's counts (road_counts.h). Without the variable
// nothing is opened and each hook is one test of a pointer. Main thread only: the hooks run in the main
// view's render, init and shutdown, never on the display thread; lines go through a buffer that is
// written out with each counts line.
//
//   frame <time> <present_ns>
//     <time>: the frame header's `time` as its sender set it (the plug-in's sequence number);
//     <present_ns>: CLOCK_MONOTONIC nanoseconds right after the buffer swap that first showed the frame,
//     or -1 when a newer frame took its place before any swap showed it.
//   counts <now_ns> <key>=<value> ...   (road_counts_line)
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace kd {

class MainView;

// "frame <time> <present_ns>", no line end; the time in its shortest exact form.
std::string road_frame_line(double time, int64_t present_ns);

class road_trace {
 public:
  static constexpr const char* environment_variable = "KAVO_ROAD_TRACE";
  static constexpr int64_t counts_period_ns = 2'000'000'000;

  road_trace() = default;
  ~road_trace();
  road_trace(const road_trace&) = delete;
  road_trace& operator=(const road_trace&) = delete;

  // Opens the file the variable names for appending; off when it is unset or empty, or (logged) when
  // the file cannot be opened.
  void open_from_environment();
  // A new frame went through the display processing in this UI frame.
  void frame_processed(double time) {
    if (m_file != nullptr) note_processed(time);
  }
  // The start of a UI frame's render: the frame processed before is written once a swap has shown it,
  // and the counts when their period has passed.
  void ui_frame(MainView& view) {
    if (m_file != nullptr) note_ui_frame(view);
  }
  // The counts once more, and the file closed.
  void finish(MainView& view);

 private:
  struct processed_frame {
    double time = 0.0;
    uint64_t presents_before = 0;  // the main window's presents when the frame was processed
  };
  void note_processed(double time);
  void note_ui_frame(MainView& view);
  void write_counts(MainView& view, int64_t now_ns);
  void write_line(const std::string& line);

  std::FILE* m_file = nullptr;
  std::optional<processed_frame> m_waiting;  // processed, not yet seen presented
  int64_t m_counts_due_ns = 0;
};

}  // namespace kd
