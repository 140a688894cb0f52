#pragma once
// Pausing the host's rendering from outside: SIGUSR1 pauses, SIGUSR2 resumes. The effect instance stays
// created and the plug-in loaded while paused, as in a video host whose timeline stops.
//
// The two signals are blocked and taken by a thread of their own with sigtimedwait, not by a handler:
// libraries a plug-in loads install handlers of their own (LLVM, under OpenCL and Mesa, takes SIGUSR1
// and swallows it), and a blocked signal reaches no handler whoever installed it. The blocking is
// inherited by threads created later, so the object must be made on the main thread before the plug-in
// is loaded.
#include <atomic>
#include <thread>

namespace kavo::ofx_host {

class pause_signals {
 public:
  pause_signals();
  ~pause_signals();  // stops and joins the thread; the signals stay blocked
  pause_signals(const pause_signals&) = delete;
  pause_signals& operator=(const pause_signals&) = delete;

  // True from a SIGUSR1 until the next SIGUSR2.
  const std::atomic<bool>& paused() const { return paused_; }

 private:
  void take_signals();

  std::atomic<bool> paused_{false};
  std::atomic<bool> stopping_{false};
  std::thread taker_;
};

}  // namespace kavo::ofx_host
