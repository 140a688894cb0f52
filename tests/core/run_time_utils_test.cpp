/*
 * Covers small run-time helpers that have little to do with each other: size texts, scope timers,
 * the wall clock, trace indentation and loading of shared libraries. Expected values are exact
 * where the input fixes them and loose where real time passes. The trace depth and the logger are
 * process-wide, so the tests that change them put them back before they end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "core/log/logger.h"
#include "core/log/trace_indent.h"
#include "core/modules/dynamic_module.h"
#include "core/strings/human_size.h"
#include "core/time/perf_timer.h"
#include "core/time/wall_clock.h"
#include "tests/support/temp_dir.h"

namespace {
using namespace kavo;
using namespace std::chrono_literals;

TEST(human_size, units_step_at_powers_of_1024) {
  const struct {
    uint64_t bytes;
    const char* expected;
  } cases[] = {
      {0, "0.00 B"},
      {1024, "1024.00 B"},
      {1025, "1.00 KB"},
      {1'048'575, "1024.00 KB"},
      {1'048'576, "1.00 MB"},
      {1'610'612'736, "1.50 GB"},
      {uint64_t{1} << 40, "1.00 TB"},
      {uint64_t{3} << 50, "3072.00 TB"},
  };
  // 1024 bytes still print as bytes, while 1,048,576 already is 1.00 MB. One byte less is 1023.999
  // KB, which rounds to 1024.00 KB. TB is the largest unit, so 3 << 50 gives 3072.
  for (const auto& c : cases) EXPECT_STREQ(core::utils::human_size(c.bytes), c.expected) << c.bytes;
}

TEST(perf_timer, writes_whole_units_when_the_scope_ends) {
  uint32_t ms = 12345, us = 12345;
  {
    core::PerfTimerMs timer_ms(ms);
    core::PerfTimerMcs timer_us(us);
    std::this_thread::sleep_for(3ms);
    EXPECT_EQ(ms, 12345u);  // nothing is written before the scope ends
  }
  EXPECT_GE(ms, 3u);
  // The bound lies below the starting 12345, so a timer that never wrote its result fails here.
  EXPECT_LT(ms, 10'000u);
  EXPECT_GE(us, 3000u);

  const auto now = core::PerfTimerMs::now();
  EXPECT_TRUE(core::PerfTimerMs::elapsed(now - 2s, 1000));
  EXPECT_FALSE(core::PerfTimerMs::elapsed(now, 60'000));
  // A start in the future has not elapsed even with a limit of 0, so the negative difference must
  // not wrap to a huge value.
  EXPECT_FALSE(core::PerfTimerMs::elapsed(now + 1h, 0));
}

TEST(wall_clock, counts_up_in_seconds) {
  EXPECT_TRUE(core::utils::init_clock());
  const double first = core::utils::get_wall_clock();
  std::this_thread::sleep_for(20ms);
  const double second = core::utils::get_wall_clock();
  EXPECT_GT(first, 0.0);
  EXPECT_GE(second - first, 0.015);
  EXPECT_LT(second - first, 60.0);
}

TEST(trace_indent, spaces_follow_the_depth_up_to_16) {
  const struct {
    int32_t depth;
    size_t spaces;
  } cases[] = {{0, 0}, {3, 3}, {16, 16}, {40, 16}, {-2, 0}};
  for (const auto& c : cases) {
    core::DTrace::s_tab = c.depth;
    EXPECT_EQ(core::DTrace::get_ident(), std::string(c.spaces, ' ')) << c.depth;
  }
  core::DTrace::s_tab = 0;
}

TEST(dynamic_module, loads_finds_and_unloads_and_logs_one_line_for_a_missing_file) {
  test::temp_dir dir;
  ASSERT_TRUE(core::start_logger(dir.file("modules.log"), core::LogLevel::Default, false));
  // Starts as true, so the false below proves that a failed load writes the flag.
  bool flag = true;
  void* missing = core::load_module(dir.file("no_such_library.so").c_str(), &flag);
  EXPECT_EQ(missing, nullptr);
  EXPECT_FALSE(flag);
  EXPECT_EQ(core::unload_module(nullptr), -1);

  void* libm = core::load_module("libm.so.6", nullptr);
  ASSERT_NE(libm, nullptr);
  EXPECT_NE(core::get_proc_addr(libm, "cos"), nullptr);
  EXPECT_EQ(core::get_proc_addr(libm, "no_such_symbol_here"), nullptr);
  EXPECT_EQ(core::get_proc_addr(libm, nullptr), nullptr);
  EXPECT_EQ(core::unload_module(libm), 0);
  core::shutdown_logger();

  std::ifstream in(dir.file("modules.log"));
  int lines = 0;
  // Adds 1 for each matching line. The search text is also contained in "unload_module: ", so a
  // line with that prefix would raise the count too.
  for (std::string line; std::getline(in, line);) lines += line.find("load_module: ") != std::string::npos;
  EXPECT_EQ(lines, 1);
}

}  // namespace
