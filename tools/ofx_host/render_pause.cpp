/*
 * Runs a thread that turns two process signals into one atomic flag, which the render loop polls
 * between frames.
 */
#include "tools/ofx_host/render_pause.h"

#include <pthread.h>
#include <signal.h>

#include <ctime>

#include "core/threads/thread_name.h"

namespace kavo::ofx_host {
namespace {

sigset_t pause_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR1);
  sigaddset(&set, SIGUSR2);
  return set;
}

}  // namespace

pause_signals::pause_signals() {
  const sigset_t set = pause_signal_set();
  // Blocking comes before the thread starts, so that the taker inherits the mask sigtimedwait
  // needs.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  taker_ = std::thread([this] { take_signals(); });
}

pause_signals::~pause_signals() {
  stopping_.store(true);
  if (taker_.joinable()) taker_.join();
}

void pause_signals::take_signals() {
  core::utils::set_thread_name("ofx_host.pause_signals");
  const sigset_t set = pause_signal_set();
  // The wait wakes now and then to see whether its owner goes.
  const timespec poll{0, 50'000'000};
  while (!stopping_.load()) {
    // After 50 ms without a signal this returns -1, which matches neither test, and the loop looks
    // at stopping_ again.
    const int taken = sigtimedwait(&set, nullptr, &poll);
    if (taken == SIGUSR1) paused_.store(true);
    if (taken == SIGUSR2) paused_.store(false);
  }
}

}  // namespace kavo::ofx_host
