// The GPU buffer pool on GL: best fit upwards by size class, oldest first within a class, modes kept
// apart, buffers filed by the classes they can serve (a small one is freed), and fences.
#include <gtest/gtest.h>

#include <vector>

#include "system/buffers/gfx_buffer_pool.h"
#include "tests/system_gl/compute_services.h"

namespace {
using namespace kavo::system;
using kavo::test::compute_services;
using kavo::test::gpu_pass_services;

// The tests take buffers from the pool, give them back, and compare handles to see which one is
// reused. Sizes are counted in whole classes: a request rounds up to the class it needs, while a
// buffer rounds down to the class it can fill, so a match by class always fits. Those tests start
// the GL services before compute_services is constructed. The last two go to the resource system
// directly, for the bounds of buffer access and the supply of fences.
constexpr uint64_t one_class = gfx_buffer_pool::class_bytes;

uint64_t size_of(gfx_buffer b) {
  // A released handle resolves to null and is reported as size 0, which no live buffer here has.
  gfx_buffer_data* slot = resource_system::ptr->resolve(b);
  return slot != nullptr ? slot->size : 0;
}

TEST(gfx_buffer_pool, requests_take_the_smallest_class_that_holds_them) {
  struct row {
    uint64_t bytes;
    int32_t request_class;
    int32_t buffer_class;
  };
  // One byte over a class shows the two roundings: the request needs class 2, but a buffer of that
  // size can serve only class 1. A single byte needs class 1, yet as a buffer it falls in class 0.
  for (const row& r : {row{1, 1, 0}, row{one_class, 1, 1}, row{one_class + 1, 2, 1}, row{3 * one_class, 3, 3},
                       row{0, 0, 0}}) {
    SCOPED_TRACE(r.bytes);
    EXPECT_EQ(gfx_buffer_pool::request_class(r.bytes), r.request_class);
    EXPECT_EQ(gfx_buffer_pool::buffer_class(r.bytes), r.buffer_class);
  }

  gpu_pass_services gpu;
  ASSERT_TRUE(gpu.start());
  compute_services services;
  const gfx_buffer three = gfx_buffer_pool::get_buffer({3 * one_class, 1});
  ASSERT_TRUE(three);
  EXPECT_EQ(size_of(three), 3 * one_class);
  gfx_buffer_pool::release(three);
  EXPECT_EQ(gfx_buffer_pool::free_count(), 1u);
  EXPECT_EQ(gfx_buffer_pool::get_buffer({1, 1}), three) << "a larger class serves a small request";
  EXPECT_EQ(gfx_buffer_pool::free_count(), 0u);

  const gfx_buffer one = gfx_buffer_pool::get_buffer({100, 1});
  ASSERT_TRUE(one);
  EXPECT_EQ(size_of(one), one_class) << "new buffers are made in whole classes";
  gfx_buffer_pool::release(one);
  // The free class-1 buffer is one byte too small, so a new buffer is made and the free count
  // stays at 1.
  const gfx_buffer two = gfx_buffer_pool::get_buffer({one_class + 1, 1});
  ASSERT_TRUE(two);
  EXPECT_NE(two, one) << "a class-1 buffer never serves a class-2 request";
  EXPECT_EQ(size_of(two), 2 * one_class);
  EXPECT_EQ(gfx_buffer_pool::free_count(), 1u);

  // With these two returned, all three buffers are in the pool, so the release without arguments
  // has each of them to free.
  gfx_buffer_pool::release(two);
  gfx_buffer_pool::release(three);
  gfx_buffer_pool::release();
  EXPECT_EQ(gfx_buffer_pool::free_count(), 0u);
  for (gfx_buffer b : {one, two, three}) EXPECT_EQ(resource_system::ptr->resolve(b), nullptr) << "freed with the pool";
  EXPECT_EQ(gfx_buffer_pool::ptr, nullptr);
}

TEST(gfx_buffer_pool, buffers_come_back_oldest_first_and_modes_stay_apart) {
  gpu_pass_services gpu;
  ASSERT_TRUE(gpu.start());
  compute_services services;
  std::vector<gfx_buffer> made;
  for (int i = 0; i < 3; ++i) made.push_back(gfx_buffer_pool::get_buffer({one_class, 1}));
  const gfx_buffer other_mode = gfx_buffer_pool::get_buffer({one_class, 2});
  // Returning them in the order they were made fixes the age order that the loop below expects
  // back.
  for (gfx_buffer b : made) gfx_buffer_pool::release(b);
  gfx_buffer_pool::release(other_mode);

  // Three mode-1 buffers of the same class were returned earlier, so age alone would have picked
  // one of them.
  EXPECT_EQ(gfx_buffer_pool::get_buffer({10, 2}), other_mode);
  for (gfx_buffer b : made) EXPECT_EQ(gfx_buffer_pool::get_buffer({10, 1}), b);
  const gfx_buffer fresh = gfx_buffer_pool::get_buffer({10, 2});
  EXPECT_NE(fresh, made[0]) << "a mode-1 buffer is never handed out for another mode";
}

TEST(gfx_buffer_pool, a_buffer_is_filed_by_the_classes_it_can_serve_and_a_small_one_is_freed) {
  gpu_pass_services gpu;
  ASSERT_TRUE(gpu.start());
  compute_services services;
  // Made through the resource system, not the pool, because the pool would round these sizes up to
  // whole classes.
  const gfx_buffer small = resource_system::ptr->new_gfx_buffer({4096, 1});
  const gfx_buffer one_and_a_half = resource_system::ptr->new_gfx_buffer({one_class + one_class / 2, 1});
  ASSERT_TRUE(small);
  ASSERT_TRUE(one_and_a_half);

  gfx_buffer_pool::release(small);
  EXPECT_EQ(resource_system::ptr->resolve(small), nullptr) << "smaller than one class: freed, not pooled";
  EXPECT_EQ(gfx_buffer_pool::free_count(), 0u);

  gfx_buffer_pool::release(one_and_a_half);
  // The buffer of 1.5 classes is filed under class 1 and this request needs class 2, so it stays
  // free for the next line to take.
  const gfx_buffer for_two = gfx_buffer_pool::get_buffer({2 * one_class, 1});
  EXPECT_NE(for_two, one_and_a_half) << "1.5 classes cannot hold a class-2 request";
  EXPECT_EQ(gfx_buffer_pool::get_buffer({one_class, 1}), one_and_a_half);

  // The id belongs to a buffer already freed above; filing it would let the pool hand out a dead
  // handle.
  gfx_buffer_pool::release(gfx_buffer{small.id});  // stale: ignored
  EXPECT_EQ(gfx_buffer_pool::free_count(), 0u);
}

TEST(gfx_buffer_pool, gpu_buffer_reads_and_writes_stay_inside_the_buffer) {
  gpu_pass_services gpu;
  ASSERT_TRUE(gpu.start());
  EXPECT_FALSE(resource_system::ptr->new_gfx_buffer({0, 1})) << "no buffer made: no handle";
  const gfx_buffer b = resource_system::ptr->new_gfx_buffer({16, 1});
  ASSERT_TRUE(b);
  const uint8_t in[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  uint8_t out[16] = {};
  EXPECT_TRUE(resource_system::ptr->write(b, in, 16, 0));
  // 15 + 2 = 17 is one byte past the end of 16, so the whole write is refused.
  EXPECT_FALSE(resource_system::ptr->write(b, in, 2, 15));
  EXPECT_FALSE(resource_system::ptr->read(b, out, 17, 0));
  EXPECT_TRUE(resource_system::ptr->read(b, out, 4, 12));
  // Offset 12 is the thirteenth byte, which holds 13.
  EXPECT_EQ(out[0], 13);
  resource_system::ptr->release(b);
  EXPECT_FALSE(resource_system::ptr->read(b, out, 1, 0));
}

TEST(gfx_buffer_pool, fences_are_signalled_at_once_and_run_out_after_512) {
  gpu_pass_services gpu;
  ASSERT_TRUE(gpu.start());
  std::vector<fence> taken;
  for (int i = 0; i < 512; ++i) {
    const fence f = resource_system::ptr->new_fence();
    ASSERT_TRUE(f);
    EXPECT_TRUE(resource_system::ptr->wait_fence(f));
    EXPECT_TRUE(resource_system::ptr->is_signalled(f));
    taken.push_back(f);
  }
  EXPECT_FALSE(resource_system::ptr->new_fence());
  // All 512 fences are held until here, so the next one can only come from the slot this release
  // frees.
  resource_system::ptr->release(taken.back());
  EXPECT_TRUE(resource_system::ptr->new_fence());
}

}  // namespace
