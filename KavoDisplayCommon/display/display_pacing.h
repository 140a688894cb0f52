#pragma once
// The display thread's pace: each iteration waits so that iterations last one frame period T of the
// stream on average. The wait is corrected by the error between T and the mean of the last 32 whole
// iterations (proportional, integral and derivative terms), so a slow iteration shortens the next
// waits and the thread keeps the stream's rate over time.
//
// Against wind-up: the integral only gathers while the error is small (a stall of seconds in the
// window is not a pace to correct for), it is bounded, the wait stays within [0, 2T], and the integral
// and the previous error start again when the rate changes or the stream starts showing (buffered
// becomes true). In steady state the terms are those of the plain controller.
//
// The work an iteration hands in is measured from the deadline the last wait ran to
// (work_since_schedule_ms), so a wait that woke late shortens the next one by as much: deadlines then
// follow one another a period apart, and the rate is the stream's from the first iteration, where the
// controller alone would take the latency of the wake-ups out only through its slow integral.
//
// Time is handed in by the caller (the display thread's steady clock, or a test's own).
#include <array>
#include <cstdint>

namespace kd {

class display_pacing {
 public:
  static constexpr uint32_t window = 32;

  // The frame period in milliseconds of a stream's rate; a rate the counting rule does not accept
  // (not finite, <= 0, above the ceiling) paces as 24 frames per second.
  static double period_ms(double stream_fps);

  // The wait after an iteration whose work took `work_ms`, in [0, 2T] milliseconds.
  double next_wait_ms(double stream_fps, bool buffered, double work_ms);
  // The whole iteration, work and wait.
  void record(double duration_ms);
  // Of the recorded iterations (at most the last 32); 0 before the first.
  double mean_ms() const;

 private:
  std::array<float, window> m_durations{};
  uint64_t m_pushes = 0;
  double m_integral = 0.0;
  double m_previous_error = 0.0;
  double m_period = 0.0;  // of the last call; 0 before it
  bool m_buffered = false;
};

// `now_ns` + `wait_ms`, saturated to the 64-bit range.
int64_t pacing_deadline_ns(int64_t now_ns, double wait_ms);

// The work of an iteration as the next wait takes it out. Measured from the deadline the last wait
// ran to (`scheduled_ns`, 0 for none) when that was less than a period ago, it holds how late that
// wait woke too: the next deadline then lies one period after the last one, and the latency of every
// wake-up does not add up into a slower rate than the stream's (a wake-up 1 ms late at 25 fps would
// otherwise show 2.5 % fewer frames than arrive). From the iteration's start otherwise: the first
// iteration, after a wait cut short, after a stall of more than a period (no burst to catch up).
double work_since_schedule_ms(int64_t iteration_start_ns, int64_t now_ns, int64_t scheduled_ns, double period_ms);

}  // namespace kd
