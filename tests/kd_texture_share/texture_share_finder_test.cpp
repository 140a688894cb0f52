// The texture-sharing finder: its list as the getters give it, a poll a second, and a thread that only
// release ends (never a spurious wake-up), at once.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "KavoDisplayCommon/texture_share/texture_share_finder.h"
#include "platform/texture_share/texture_share_server.h"
#include "tests/platform_texture_share/private_directory.h"
#include "tests/support/wait_until.h"

namespace kd_texture_share_finder_tests {

namespace ts = kavo::platform::texture_share;

// Two polls and some slack: enough for any change to show, and only a hang fails it.
constexpr auto poll_limit = std::chrono::milliseconds(3000);

// No server exists here, so index 0 is already one past the end of the list and 100 is far beyond
// it. An index out of range must give an empty name and a null description, which callers can rely
// on when the list shrinks between two calls.
TEST(texture_share_finder, without_servers_every_getter_answers_empty) {
  kavo::test::texture_share::private_directory directory;
  kd::TextureShareFinder finder;
  ASSERT_TRUE(finder.init());
  // The count is 0 both before and after the first poll, so there is no change to wait for; the
  // pause gives the thread time to poll before the getters are read.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(finder.get_server_count(), 0u);
  for (unsigned i : {0u, 1u, 100u}) {
    EXPECT_EQ(finder.get_server_name(i), "") << i;
    EXPECT_EQ(finder.get_server_desc(i), nullptr) << i;
  }
}

TEST(texture_share_finder, lists_servers_of_one_application_in_creation_order_and_drops_one_that_went) {
  kavo::test::texture_share::private_directory directory;
  auto a = ts::create_server("Test A");
  auto b = ts::create_server("Test B");
  kd::TextureShareFinder finder;
  ASSERT_TRUE(finder.init());
  ASSERT_TRUE(kavo::test::wait_until([&] { return finder.get_server_count() == 2; }, poll_limit));
  // Both servers are created in this process, so the application in parentheses is the test binary
  // itself. The finder's getter adds that suffix, while the name in the description stays bare.
  const std::string app = program_invocation_short_name;
  EXPECT_EQ(finder.get_server_name(0), "Test A (" + app + ")");
  EXPECT_EQ(finder.get_server_name(1), "Test B (" + app + ")");
  ASSERT_NE(finder.get_server_desc(0), nullptr);
  EXPECT_EQ(finder.get_server_desc(0)->name, "Test A");
  EXPECT_EQ(finder.get_server_name(2), "");
  // Taken before the server goes, because index 0 means another server afterwards.
  const kd::TextureShareDesc held = finder.get_server_desc(0);
  // Dropping the first server moves Test B from index 1 to index 0, so an index holds only until
  // the next poll.
  a.reset();
  ASSERT_TRUE(kavo::test::wait_until([&] { return finder.get_server_count() == 1; }, poll_limit));
  EXPECT_EQ(finder.get_server_name(0), "Test B (" + app + ")");
  EXPECT_EQ(held->name, "Test A") << "a description handed out outlives the polls";
}

TEST(texture_share_finder, release_while_the_thread_waits_returns_without_waiting_out_the_second) {
  kavo::test::texture_share::private_directory directory;
  auto server = ts::create_server("Listed");
  kd::TextureShareFinder finder;
  ASSERT_TRUE(finder.init());
  // A listed server proves that the thread has finished a poll, so the release below should meet
  // it in its wait with most of the second still to run. The limit of 500 ms tells a woken thread
  // from one that slept on.
  ASSERT_TRUE(kavo::test::wait_until([&] { return finder.get_server_count() == 1; }, poll_limit));
  const auto started = std::chrono::steady_clock::now();
  finder.release();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
  EXPECT_FALSE(finder.running.load());
  EXPECT_EQ(finder.get_server_count(), 0u) << "release empties the list";
  finder.release();  // again, with no thread
}

// The release may come before the new thread has reached its wait, where a notification alone
// would wake nobody and the thread would sleep out its second. The timing differs from run to run,
// hence twenty rounds, each with a fresh finder.
TEST(texture_share_finder, a_release_right_after_init_is_not_lost) {
  kavo::test::texture_share::private_directory directory;
  for (int i = 0; i < 20; ++i) {
    kd::TextureShareFinder finder;
    ASSERT_TRUE(finder.init());
    const auto started = std::chrono::steady_clock::now();
    finder.release();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500)) << i;
  }
}

TEST(texture_share_finder, a_spurious_wake_up_does_not_stop_the_polling) {
  kavo::test::texture_share::private_directory directory;
  kd::TextureShareFinder finder;
  ASSERT_TRUE(finder.init());
  // Lets the thread reach its wait, so that the notifications below find it there.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (int i = 0; i < 5; ++i) {
    // Notifying without a release leaves the thread's running flag set, which to the waiting
    // thread looks just like a spurious wake-up.
    finder.wake.cv.notify_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Created only after the wake-ups, so a count of 1 can come only from a poll made after them.
  auto server = ts::create_server("Later");
  EXPECT_TRUE(kavo::test::wait_until([&] { return finder.get_server_count() == 1; }, poll_limit))
      << "the thread still polls";
  EXPECT_TRUE(finder.running.load());
}

}  // namespace kd_texture_share_finder_tests
