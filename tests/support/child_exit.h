#pragma once
// A program run to its end as one step of a test (an xdotool action, a probe for a tool): the step holds
// when the program exits 0; otherwise the assertion says how it ended and shows what it wrote.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"

namespace kavo::test {

inline ::testing::AssertionResult exits_zero(std::vector<std::string> argv) {
  child_options program;
  program.argv = std::move(argv);
  const child_result done = run_child(program);
  if (done.exit_code == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << program.argv[0] << ": exit " << done.exit_code << ", signal " << done.signal
                                       << (done.timed_out ? " (killed at the time limit)" : "") << "\n" << done.output;
}

}  // namespace kavo::test
