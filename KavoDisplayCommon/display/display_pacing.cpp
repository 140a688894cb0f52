/*
 * Turns a stream's rate and the lengths of past iterations into the next wait, and that wait into
 * a clock deadline. next_wait_ms steers by the mean of what record stored, so each iteration has
 * to be recorded whole, after its wait, before the next wait is asked for. The object's state has
 * no lock, so calls on it must not overlap.
 */
#include "KavoDisplayCommon/display/display_pacing.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "network/wire/fps_utils.h"

namespace kd {
namespace {

constexpr double proportional_gain = 0.1;
constexpr double integral_gain = 0.001;
constexpr double derivative_gain = 0.001;
// The integral gathers only while |e| is within this share of T, and stays within this many periods
// (its term within a quarter period).
constexpr double integrating_error = 0.25;
constexpr double integral_periods = 250.0;

}  // namespace

double display_pacing::period_ms(double stream_fps) {
  return 1000.0 / kavo::network::fps_utils::counting_rate(stream_fps);
}

double display_pacing::next_wait_ms(double stream_fps, bool buffered, double work_ms) {
  const double period = period_ms(stream_fps);
  // m_period starts at 0, so the first call lands here too; buffered turning false resets nothing.
  if (period != m_period || (buffered && !m_buffered)) {
    m_integral = 0.0;
    m_previous_error = 0.0;
  }
  m_period = period;
  m_buffered = buffered;
  // Positive when iterations ran short, which lengthens the wait. With nothing recorded the mean
  // is 0 and the error a whole period: for T = 40 the integral stays out and the wait is 40 + 4 +
  // 0.04 ms less the work.
  const double error = period - mean_ms();
  if (std::abs(error) <= integrating_error * period) {
    const double bound = integral_periods * period;
    m_integral = std::clamp(m_integral + error, -bound, bound);
  }
  const double correction = derivative_gain * (error - m_previous_error) + integral_gain * m_integral +
                            proportional_gain * error;
  m_previous_error = error;
  const double wait = correction + period - work_ms;
  // Also false for NaN (a work time from a broken clock): no wait rather than an endless one.
  if (!(wait > 0.0)) return 0.0;
  return std::min(wait, 2.0 * period);
}

void display_pacing::record(double duration_ms) {
  // Overwrites the oldest entry once the window is full; the mean doesn't depend on the order.
  m_durations[m_pushes % window] = static_cast<float>(duration_ms);
  ++m_pushes;
}

double display_pacing::mean_ms() const {
  const uint64_t count = std::min<uint64_t>(m_pushes, window);
  if (count == 0) return 0.0;
  double sum = 0.0;
  for (uint64_t i = 0; i < count; ++i) sum += m_durations[i];
  return sum / static_cast<double>(count);
}

int64_t pacing_deadline_ns(int64_t now_ns, double wait_ms) {
  constexpr int64_t most = std::numeric_limits<int64_t>::max();
  const double wait_ns = wait_ms * 1'000'000.0;
  if (!(wait_ns > 0.0)) return now_ns;
  // Tested before the cast, because converting a double beyond the 64-bit range is undefined.
  if (wait_ns >= static_cast<double>(most - now_ns)) return most;
  return now_ns + static_cast<int64_t>(wait_ns);
}

double work_since_schedule_ms(int64_t iteration_start_ns, int64_t now_ns, int64_t scheduled_ns, double period_ms) {
  // With a 40 ms period, a deadline at 100 ms, a start at 101 and now at 111, the work is 11 ms,
  // not 10.
  const bool on_schedule = scheduled_ns != 0 && scheduled_ns <= iteration_start_ns &&
                           static_cast<double>(iteration_start_ns - scheduled_ns) < period_ms * 1e6;
  const int64_t from = on_schedule ? scheduled_ns : iteration_start_ns;
  return static_cast<double>(now_ns - from) / 1e6;
}

}  // namespace kd
