#pragma once
#include <functional>

namespace kavo::core {

// Hands callables to the main thread (core/threads/main_thread.h): run at once when the caller is the
// main thread, otherwise queued for the main loop in order.
struct dispatcher {
  static void queue(std::function<void()> fn);
};

}  // namespace kavo::core
