#pragma once
#include <chrono>
#include <thread>

namespace kavo::test {

// Polls `done` until it holds or `limit` passes; the limit only catches a hang.
template <class F>
bool wait_until(F&& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace kavo::test
