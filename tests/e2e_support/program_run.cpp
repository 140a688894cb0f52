/*
 * Polls a program's growing output for a text and collects its exit code. The reader and the
 * liveness check come in as callables, so one loop serves different process wrappers.
 */
#include "tests/e2e_support/program_run.h"

#include <atomic>
#include <thread>

namespace kavo::e2e::detail {

std::string next_output_name(const std::string& program) {
  static std::atomic<int> count{0};
  return program + "_output_" + std::to_string(++count) + ".log";
}

bool wait_for_text(const std::function<const std::string&()>& read, const std::function<bool()>& running,
                   const std::string& text, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (read().find(text) != std::string::npos) return true;
    if (!running()) return read().find(text) != std::string::npos;
    // The text is looked for before the clock, so even a limit of zero gets one full read.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int exit_code_after(kavo::test::background_child& child, std::chrono::milliseconds limit) {
  if (!child.wait_for_exit(limit)) return -1;
  return child.ended().exit_code;
}

}  // namespace kavo::e2e::detail
