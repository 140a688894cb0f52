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

// Blocks the signals in the calling thread for its lifetime and restores the mask it had before, so a
// thread created meanwhile inherits the blocked mask and the caller keeps its own.
class blocked_signals {
 public:
  blocked_signals() {
    const sigset_t set = handled_signals();
    pthread_sigmask(SIG_BLOCK, &set, &previous);
  }
  ~blocked_signals() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
  blocked_signals(const blocked_signals&) = delete;
  blocked_signals& operator=(const blocked_signals&) = delete;

 private:
  sigset_t previous{};
};

}  // namespace

std::thread start_link_thread(std::function<void()> body) {
  const blocked_signals during_creation;
  return std::thread(std::move(body));
}

}  // namespace kavo::network
