#pragma once
// Threads of the frame link (the subscriber's receive thread and watchdog, the publisher's keep-alive)
// start with the signals the application handles blocked: SIGINT and SIGTERM (the stop handlers) and
// SIGCHLD (the child reaper). Such a signal is then delivered to one of the application's own threads
// and never interrupts a wait of the link.
#include <functional>
#include <thread>

namespace kavo::network {

// Raises what std::thread raises when the thread cannot be created.
std::thread start_link_thread(std::function<void()> body);

}  // namespace kavo::network
