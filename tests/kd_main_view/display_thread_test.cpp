// The display thread without a window: a new stream rate applies at once, not after the wait that the
// old rate set (a second at 1 fps).
#include <gtest/gtest.h>

#include <chrono>

#include "KavoDisplayCommon/main_view/main_view.h"
#include "tests/kd_main_view/main_view_fixture.h"
#include "tests/support/wait_until.h"

namespace {
using namespace std::chrono_literals;
using kavo::test::wait_until;

TEST(display_thread, a_new_stream_rate_cuts_the_wait_of_the_old_rate_short) {
  kd::test::shared_memory_pool();
  kd::MainView view;
  view.start_display_thread();
  view.handle_image(kd::test::tagged_payload(1), kd::test::override_rate_header(1, 1.0));
  // Every iteration from the next on waits about a second: nothing is buffered, each counts a tick.
  int32_t ticks = view.idle_ticks.load();
  ASSERT_TRUE(wait_until([&] { return view.idle_ticks.load() != ticks; }, 5s));
  ticks = view.idle_ticks.load();
  const auto changed = std::chrono::steady_clock::now();
  view.handle_image(kd::test::tagged_payload(2), kd::test::override_rate_header(2, 50.0));
  ASSERT_TRUE(wait_until([&] { return view.idle_ticks.load() != ticks; }, 5s));
  EXPECT_LT(std::chrono::steady_clock::now() - changed, 500ms) << "the 1 fps wait ran to its end";
  view.shutdown();
  EXPECT_TRUE(kd::test::memory_pool_whole());
}

}  // namespace
