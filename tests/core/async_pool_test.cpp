/*
 * Checks how a pool of asynchronous tasks treats failures and leftovers. One test joins a pool in
 * which two tasks throw and a slow one counts, then reuses the same pool. The other lets a pool go
 * out of scope with work still pending and reads the log it leaves behind.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/log/logger.h"
#include "core/tasks/async_pool.h"
#include "tests/support/temp_dir.h"

namespace {
using namespace kavo;
using namespace std::chrono_literals;

TEST(async_pool, join_waits_for_all_then_raises_the_first_failure) {
  core::AsyncPool pool("test");
  pool.join_all();  // empty: returns at once
  std::atomic<int> finished{0};
  pool.run_async([] { throw std::runtime_error("first"); });
  pool.run_async([&] {
    std::this_thread::sleep_for(20ms);
    ++finished;
  });
  // A different exception type from the first, so raising this one instead would get past the
  // catch below and fail the test.
  pool.run_async([] { throw std::logic_error("second"); });
  try {
    pool.join_all();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "first");
  }
  EXPECT_EQ(finished.load(), 1);  // the slow task was waited for before the raise
  pool.join_all();                // nothing left over from the failed join
  pool.run_async([&] { ++finished; });
  pool.join_all();
  EXPECT_EQ(finished.load(), 2);
}

TEST(async_pool, destruction_with_futures_left_logs_once_and_waits) {
  test::temp_dir dir;
  ASSERT_TRUE(core::start_logger(dir.file("pool.log"), core::LogLevel::Default, false));
  std::atomic<bool> finished{false};
  {
    core::AsyncPool pool("left over");
    pool.run_async([&] {
      std::this_thread::sleep_for(20ms);
      finished = true;
    });
    pool.add(std::async(std::launch::async, [] {}));
  }
  EXPECT_TRUE(finished.load());
  // The logger is shut down before the file is read, so the count below sees the finished log.
  core::shutdown_logger();
  std::ifstream in(dir.file("pool.log"));
  int lines = 0;
  for (std::string line; std::getline(in, line);) lines += line.find("AsyncPool::~AsyncPool() not empty!") != std::string::npos;
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(core::g_tp.name(), "kavo::core::utils");
}

}  // namespace
