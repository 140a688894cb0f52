// Generational handles and slot pools: the rules every GPU object's handle follows.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "system/gpu/handle_pool.h"
#include "system/gpu/resource_id.h"

namespace {
using namespace kavo::system;

// An odd generation marks a free slot and an even one a slot in use, so a handle that was given
// out carries an even number.
TEST(gpu_handles, generations_advance_odd_to_even_and_wrap_without_reaching_zero) {
  struct row {
    uint8_t before;
    uint8_t after_take;
    uint8_t after_release;
  };
  // Both functions add one, and differ at the wrap: after 255 a take gives 2 and a release gives
  // 1. Skipping 0 keeps the id of slot 0 from ever being 0, which means no object.
  const row rows[] = {{1, 2, 2}, {3, 4, 4}, {253, 254, 254}, {255, 2, 1}};
  for (const row& r : rows) {
    SCOPED_TRACE(int(r.before));
    EXPECT_EQ(generation_after_take(r.before), r.after_take);
    EXPECT_EQ(generation_after_release(r.before), r.after_release);
  }
  // The generation sits from bit 24 up with the index below it: 2 << 24 | 5.
  EXPECT_EQ(make_resource_id(5, 2), 0x02000005u);
  EXPECT_EQ(resource_index(0x02000005u), 5u);
  EXPECT_EQ(resource_generation(0x02000005u), 2u);
}

TEST(gpu_handles, pool_hands_out_checks_and_reuses_slots_by_the_generation_rules) {
  auto pool_of_four = std::make_unique<pool<int, 4>>();
  auto& p = *pool_of_four;

  const resource_id first = p.emplace();
  EXPECT_EQ(first, make_resource_id(0, 2)) << "slot 0 starts at generation 1 and is taken at 2";
  const resource_id second = p.emplace();
  EXPECT_EQ(second, make_resource_id(1, 2));
  *p.get(first) = 7;

  struct check {
    const char* what;
    resource_id id;
    bool valid;
  };
  // Slot 2 is free at generation 1, so an id with that very number matches what the slot stores
  // and must still be refused for being odd.
  const check before_release[] = {
      {"live handle", first, true},
      {"0 = none", 0, false},
      {"wrong generation", make_resource_id(0, 4), false},
      {"free slot's own generation", make_resource_id(2, 1), false},
      {"index beyond capacity", make_resource_id(4, 2), false},
  };
  for (const check& c : before_release) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(p.is_valid(c.id), c.valid);
    EXPECT_EQ(p.get(c.id) != nullptr, c.valid);
  }

  EXPECT_TRUE(p.remove(first));
  EXPECT_FALSE(p.remove(first)) << "a second release of a stale handle is ignored";
  EXPECT_FALSE(p.is_valid(first));

  // Last released, first reused: slot 0 again, two generations on, reset to the defaults.
  const resource_id reused = p.emplace();
  // Slot 0 was in use at 2, went to 3 on release and is taken again at 4.
  EXPECT_EQ(reused, make_resource_id(0, 4));
  EXPECT_EQ(*p.get(reused), 0);
  EXPECT_FALSE(p.is_valid(first)) << "the old handle stays stale after its slot is reused";

  // These two take slots 2 and 3, which fills the pool of four.
  EXPECT_NE(p.emplace(), 0u);
  EXPECT_NE(p.emplace(), 0u);
  EXPECT_EQ(p.live_count(), 4u);
  EXPECT_EQ(p.emplace(), 0u) << "an exhausted pool hands out 0";
  EXPECT_TRUE(p.remove(second));
  EXPECT_EQ(p.emplace(), make_resource_id(1, 4));
}

TEST(gpu_handles, slot_taken_and_released_127_times_comes_back_as_generation_2_never_0) {
  auto p = std::make_unique<pool<char, texture::capacity>>();
  for (int i = 0; i < 127; ++i) ASSERT_TRUE(p->remove(p->emplace()));
  // The slot released last is reused first, so each round takes slot 0 and adds 2 to its
  // generation: 1 + 127 * 2 = 255.
  EXPECT_EQ(p->generation(0), 255);
  EXPECT_EQ(p->emplace(), 0x02000000u);
}

TEST(gpu_handles, full_texture_sized_pool_is_exhausted_after_its_capacity) {
  auto p = std::make_unique<pool<char, texture::capacity>>();
  std::vector<resource_id> ids;
  for (uint32_t i = 0; i < texture::capacity; ++i) ids.push_back(p->emplace());
  EXPECT_EQ(ids.back(), make_resource_id(texture::capacity - 1, 2));
  EXPECT_EQ(p->emplace(), 0u);
  EXPECT_FALSE(p->is_valid(make_resource_id(texture::capacity, 2)));
  // Slots were handed out in ascending order, so entry 100 is slot 100; as the one free slot it
  // must come back next.
  EXPECT_TRUE(p->remove(ids[100]));
  EXPECT_EQ(p->emplace(), make_resource_id(100, 4));
}

}  // namespace
