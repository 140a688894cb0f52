/*
 * Swaps the calling thread's signal mask around thread creation, relying on a new thread
 * inheriting its creator's mask.
 */
#include "network/zmq/link_threads.h"

#include <pthread.h>
#include <signal.h>

namespace kavo::network {
namespace {

sigset_t handled_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGCHLD);
  return set;
}

}  // namespace

link_signals_blocked::link_signals_blocked() {
  const sigset_t set = handled_signals();
  pthread_sigmask(SIG_BLOCK, &set, &previous);
}

// SIG_SETMASK rather than SIG_UNBLOCK: a signal the caller had already blocked stays blocked.
link_signals_blocked::~link_signals_blocked() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }

std::thread start_link_thread(std::function<void()> body) {
  const link_signals_blocked during_creation;
  return std::thread(std::move(body));
}

}  // namespace kavo::network
