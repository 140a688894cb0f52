#pragma once
// Threads of the frame link (the subscriber's receive thread and watchdog, the publisher's keep-alive)
// start with the signals the application handles blocked: SIGINT and SIGTERM (the stop handlers) and
// SIGCHLD (the child reaper). Such a signal is then delivered to one of the application's own threads
// and never interrupts a wait of the link.
#include <signal.h>

#include <functional>
#include <thread>

namespace kavo::network {

// Blocks those signals in the calling thread for its lifetime and restores the mask it had before, so a
// thread created meanwhile inherits the blocked mask and the caller keeps its own. libzmq starts its
// own threads when a context's first socket is made; they block every signal, but only once they run,
// so the socket is made under this too.
class link_signals_blocked {
 public:
  link_signals_blocked();
  ~link_signals_blocked();
  link_signals_blocked(const link_signals_blocked&) = delete;
  link_signals_blocked& operator=(const link_signals_blocked&) = delete;

 private:
  sigset_t previous{};
};

// Raises what std::thread raises when the thread cannot be created.
std::thread start_link_thread(std::function<void()> body);

}  // namespace kavo::network
