// The user-facing message queues: filled from any thread, shown as one text, and confirmed by taking
// out exactly what was shown and running its callbacks in order with no lock held.
#include "KavoDisplayCommon/main_view/message_queue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(message_queue, shows_every_text_followed_by_a_blank_line) {
  kd::message_queue queue;
  // A queue that was never filled can be gathered too: it reports a count of zero, so there is
  // nothing to confirm.
  EXPECT_EQ(queue.gather().count, 0u);
  queue.push("first", nullptr);
  queue.push("second\nline", nullptr);
  const auto shown = queue.gather();
  // Two newlines close each text, and a newline inside a text is left alone. The count is of
  // messages, not lines: 2 here.
  EXPECT_EQ(shown.text, "first\n\nsecond\nline\n\n");
  EXPECT_EQ(shown.count, 2u);
}

TEST(message_queue, confirming_runs_the_shown_callbacks_in_order_and_keeps_what_came_after) {
  kd::message_queue queue;
  std::vector<int> ran;
  queue.push("one", [&] { ran.push_back(1); });
  queue.push("no callback", nullptr);
  queue.push("three", [&] { ran.push_back(3); });
  // This count limits the confirm below. It is 3, with the message that has no callback included,
  // so the fourth message stays queued.
  const size_t shown = queue.gather().count;
  queue.push("later", [&] { ran.push_back(4); });
  queue.confirm(shown);
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
  EXPECT_EQ(queue.gather().text, "later\n\n");
}

TEST(message_queue, a_callback_may_queue_into_its_own_queue) {
  kd::message_queue queue;
  queue.push("failed", [&] { queue.push("failed again", nullptr); });
  queue.confirm(queue.gather().count);
  // The confirmed message is out of the queue, and the one its callback pushed during confirm is
  // not lost with it.
  EXPECT_EQ(queue.gather().text, "failed again\n\n");
}

TEST(message_queue, keeps_every_message_pushed_from_several_threads) {
  kd::message_queue queue;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&queue, t] {
      for (int i = 0; i < 50; ++i) queue.push(std::to_string(t * 100 + i), nullptr);
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(queue.size(), 200u);
  // A count beyond the queue's size is allowed: 1000 against 200 messages empties it.
  queue.confirm(1000);
  EXPECT_EQ(queue.size(), 0u);
}

}  // namespace
