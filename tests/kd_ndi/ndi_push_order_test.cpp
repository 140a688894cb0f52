// The NDI feed's frames leave in the order they were shown, whatever order their read-backs complete
// in: every order of five completions, each of them failed or not; a read-back that never comes holds
// the others only up to the bound, and is dropped as late when it comes after all.
#include "KavoDisplayCommon/ndi/ndi_push_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <optional>
#include <vector>

namespace {

using order = kd::ndi_push_order<int>;

TEST(ndi_push_order, read_backs_completed_in_any_order_go_out_in_the_order_they_were_shown) {
  constexpr int frames = 5;
  std::array<int, frames> completion{};
  std::iota(completion.begin(), completion.end(), 0);
  int orders = 0;
  do {
    for (unsigned failed = 0; failed < (1u << frames); ++failed) {
      order pushes;
      std::array<uint64_t, frames> sequence{};
      for (int n = 0; n < frames; ++n) sequence[n] = pushes.take();
      std::vector<int> out;
      uint32_t late = 0;
      for (int n : completion) {
        const bool fails = (failed >> n & 1u) != 0;
        order::released r = pushes.complete(sequence[n], fails ? std::nullopt : std::optional<int>(n));
        out.insert(out.end(), r.in_turn.begin(), r.in_turn.end());
        late += r.late;
      }
      std::vector<int> expected;
      for (int n = 0; n < frames; ++n)
        if ((failed >> n & 1u) == 0) expected.push_back(n);
      ASSERT_EQ(out, expected) << "completion order " << ::testing::PrintToString(completion) << ", failed mask "
                               << failed;
      ASSERT_EQ(late, 0u);
      ASSERT_EQ(pushes.held(), 0u);
    }
    ++orders;
  } while (std::next_permutation(completion.begin(), completion.end()));
  EXPECT_EQ(orders, 120);
}

TEST(ndi_push_order, a_read_back_that_does_not_come_holds_the_others_only_up_to_the_bound_and_is_late_after) {
  order pushes;
  const uint64_t missing = pushes.take();
  std::vector<uint64_t> later;
  for (size_t n = 0; n < order::max_held + 1; ++n) later.push_back(pushes.take());
  for (size_t n = 0; n + 1 < order::max_held; ++n) {
    const order::released r = pushes.complete(later[n], static_cast<int>(n));
    EXPECT_TRUE(r.in_turn.empty()) << "completion " << n << " went out before the frame shown first";
  }
  // The bound: the missing one is given up, and all that waited go, in order.
  order::released at_bound = pushes.complete(later[order::max_held - 1], static_cast<int>(order::max_held - 1));
  std::vector<int> all(order::max_held);
  std::iota(all.begin(), all.end(), 0);
  EXPECT_EQ(at_bound.in_turn, all);
  EXPECT_EQ(pushes.held(), 0u);

  const order::released came_late = pushes.complete(missing, -1);
  EXPECT_TRUE(came_late.in_turn.empty());
  EXPECT_EQ(came_late.late, 1u);
  const order::released next = pushes.complete(later.back(), 99);
  EXPECT_EQ(next.in_turn, std::vector<int>{99});

  // A sequence never taken, or completed twice, is refused as late too.
  EXPECT_EQ(pushes.complete(later.back() + 1, 7).late, 1u);
  EXPECT_EQ(pushes.complete(later.back(), 7).late, 1u);
}

}  // namespace
