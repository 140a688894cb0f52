// The rule by which an instance reports its processor's errors: each distinct text posted once, every
// occurrence logged at most once per period with the count since the last line, and a bounded memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OFX/src/processor_error_posts.h"

namespace {

constexpr int64_t second = 1'000'000'000;

struct occurrence {
  const char* text;
  int64_t at_ns;
  bool posted;
  uint64_t logged;  // occurrences the log line covers; 0: no line
};

TEST(processor_error_posts, posts_each_text_once_and_logs_by_period) {
  processor_error_posts posts;
  const std::vector<occurrence> steps = {
      {"kernel", 0, true, 1},                 // first: posted and logged
      {"kernel", 1 * second, false, 0},       // within the period: counted only
      {"kernel", 2 * second, false, 0},
      {"copy", 3 * second, true, 1},          // another text has its own post and period
      {"kernel", 10 * second, false, 3},      // the period is over: one line for the three since the last
      {"kernel", 11 * second, false, 0},
      {"kernel", 25 * second, false, 2},
      {"copy", 25 * second, false, 1},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    const auto got = posts.occur(steps[i].text, steps[i].at_ns);
    EXPECT_EQ(got.post, steps[i].posted) << "step " << i;
    EXPECT_EQ(got.log_count, steps[i].logged) << "step " << i;
  }
}

TEST(processor_error_posts, texts_beyond_the_bound_are_logged_and_not_posted) {
  processor_error_posts posts;
  for (size_t i = 0; i < processor_error_posts::max_texts; ++i)
    EXPECT_TRUE(posts.occur("text " + std::to_string(i), 0).post);
  const auto beyond = posts.occur("one more", 0);
  EXPECT_FALSE(beyond.post);
  EXPECT_EQ(beyond.log_count, 1u);
  EXPECT_FALSE(posts.occur("text 0", second).post);
}

}  // namespace
