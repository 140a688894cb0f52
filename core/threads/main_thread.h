#pragma once
// Work handed to the main thread. The main loop (the shell's, a tool's or a test's) drains the queue;
// other threads only append to it and never wait for it.
#include <chrono>
#include <cstddef>
#include <functional>

namespace kavo::core::utils {

// On the main thread runs `func` before returning; elsewhere queues it (first in, first out) and
// returns at once. An empty `func` does nothing.
void run_in_main_thread(std::function<void()> func);

// The process's main thread: the one whose thread id is the process id.
bool is_main_thread();

// Main loop side. Runs every callable queued before the call, in order; returns how many ran. An
// exception escaping one is logged and the rest still run.
size_t drain_main_thread_queue();
// Blocks until something is queued or the timeout passes; true when the queue is not empty.
bool wait_for_main_thread_work(std::chrono::milliseconds timeout);
// Called after each queuing from another thread, so that a loop asleep in its event wait wakes up.
void set_main_thread_wakeup(std::function<void()> wake);

}  // namespace kavo::core::utils
