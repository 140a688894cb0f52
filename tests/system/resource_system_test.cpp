// The resource system's texture bookkeeping on a backend without a GPU: reference counts, the thread
// that drops the last reference, the deferred queue's three-frame delay, in-place updates against
// re-creation, and the description copy.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "system/resources/resource_system.h"
#include "system/resources/texture_pool.h"
#include "tests/support/log_capture.h"
#include "tests/system/stub_texture_services.h"

namespace {
using namespace kavo::system;
using kavo::test::small_desc;

// Gives each test its own stub services, so texture slots, backend counters and the pool start
// afresh.
class resource_bookkeeping : public testing::Test {
 protected:
  kavo::test::stub_texture_services services;
  // Bound from services, so it must stay declared after it: members are initialised in declaration
  // order.
  resource_system& resources = *services.resources;

  // Read the name while the handle is still valid; the tests keep it to ask times_freed about a
  // texture whose handle has since gone stale.
  uint32_t name_of(texture t) { return resources.get_texture_handle(t); }
};

// A new texture starts with one reference and add_ref returns the new count, hence 2. The third
// release of shared uses a stale handle and must not free the native texture again.
TEST_F(resource_bookkeeping, release_frees_at_once_and_after_add_ref_only_the_second_release_frees) {
  const texture single = resources.new_texture(small_desc());
  const uint32_t single_name = name_of(single);
  resources.release(single);
  EXPECT_FALSE(resources.texture_is_valid(single));
  EXPECT_EQ(services.times_freed(single_name), 1);

  const texture shared = resources.new_texture(small_desc());
  const uint32_t shared_name = name_of(shared);
  EXPECT_EQ(resources.add_ref(shared), 2);
  resources.release(shared);
  EXPECT_TRUE(resources.texture_is_valid(shared));
  EXPECT_EQ(services.times_freed(shared_name), 0);
  resources.release(shared);
  EXPECT_FALSE(resources.texture_is_valid(shared));
  resources.release(shared);  // stale now: ignored
  EXPECT_EQ(services.times_freed(shared_name), 1);
}

// Eight threads take and drop references on shared textures at once; whichever thread drops the last
// one frees (or pools) the texture, exactly once, and nothing is left behind.
TEST_F(resource_bookkeeping, concurrent_add_ref_and_release_free_or_pool_every_texture_exactly_once) {
  constexpr int threads = 8;
  constexpr int textures = 8;
  constexpr int rounds = 2000;
  std::atomic<int> dead_while_held{0};
  std::vector<texture> handles;
  std::vector<uint32_t> names;
  for (int i = 0; i < textures; ++i) {
    // Textures at odd positions are pooled, so four of the eight should end in the pool and four
    // should be freed.
    texture_desc desc = small_desc(8 + i, 8);
    if (i % 2 == 1) desc.flags |= texture_flag_pooled;
    handles.push_back(resources.new_texture(desc));
    names.push_back(name_of(handles.back()));
    // The threads' references are taken before any thread starts. The count goes from 1 to 9, then
    // to 8 when the creator lets go, one for each thread.
    for (int t = 0; t < threads; ++t) resources.add_ref(handles.back());
    resources.release(handles.back());  // the creator's own reference: each thread now holds one
  }
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // The thread number is captured by value because the loop goes on changing t while the workers
    // run.
    workers.emplace_back([&, t] {
      for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < textures; ++i) {
          const texture handle = handles[i];
          // This thread still holds a reference, so the texture is alive and its count above 1.
          if (resources.add_ref(handle) < 2) ++dead_while_held;
          resources.release(handle);
        }
      }
      // Each thread drops its own references from a different starting point, so the last releases
      // of different textures overlap. 13 leaves 5 when divided by 8, so threads 0 to 7 start at
      // textures 0, 5, 2, 7, 4, 1, 6 and 3, and each still visits all eight once.
      for (int i = 0; i < textures; ++i) resources.release(handles[(i + t * 13) % textures]);
    });
  }
  for (auto& worker : workers) worker.join();

  EXPECT_EQ(dead_while_held.load(), 0) << "a lost decrement freed a texture that threads still held";
  for (int i = 0; i < textures; ++i) {
    SCOPED_TRACE(i);
    if (i % 2 == 1) {
      EXPECT_TRUE(resources.texture_is_valid(handles[i])) << "a pooled texture waits in the pool";
      EXPECT_EQ(services.times_freed(names[i]), 0);
    } else {
      EXPECT_FALSE(resources.texture_is_valid(handles[i]));
      EXPECT_EQ(services.times_freed(names[i]), 1);
    }
  }
  EXPECT_EQ(services.pool->total_count.load(), uint64_t(textures / 2)) << "each pooled texture entered once";
  // Emptying the pool frees the four textures waiting there, which brings them to the same single
  // free as the others.
  services.pool->release();
  for (int i = 1; i < textures; i += 2) EXPECT_EQ(services.times_freed(names[i]), 1) << i;
  EXPECT_EQ(resources.get_texture_memory_diagnostics().texture_count, 0u);
}

// A failed creation must leave no texture counted and must return the null handle. The exact index
// and generation are checked at the end, so changing how slots are numbered or how generations
// advance also means changing this test.
TEST_F(resource_bookkeeping, a_texture_the_backend_could_not_make_gives_its_slot_back_and_returns_0) {
  kavo::test::log_capture log;
  services.backend.fail_creation = true;
  EXPECT_EQ(resources.new_texture(small_desc()), texture{});
  EXPECT_EQ(log.count("resource_system::new_texture: no native texture"), 1u);
  EXPECT_EQ(resources.get_texture_memory_diagnostics().texture_count, 0u);
  services.backend.fail_creation = false;
  const texture made = resources.new_texture(small_desc());
  EXPECT_EQ(resource_index(made.id), 0u) << "the slot given back is the one reused";
  EXPECT_EQ(resource_generation(made.id), 4u);
}

// Which updates write in place and which make new storage under the same handle.
TEST_F(resource_bookkeeping, update_writes_in_place_only_for_the_same_shape_depth_included) {
  // One row for each changed field: apply edits a copy of the original description, and in_place
  // says whether the existing storage should be kept.
  struct change {
    const char* what;
    void (*apply)(texture_desc&);
    bool in_place;
  };
  const change changes[] = {
      {"data only", [](texture_desc&) {}, true},
      {"mip count (ignored)", [](texture_desc& d) { d.num_mipmaps = 3; }, true},
      {"width", [](texture_desc& d) { d.width = 9; }, false},
      {"depth of a 3D texture", [](texture_desc& d) { d.depth = 8; }, false},
      {"pixel format", [](texture_desc& d) { d.pixel_format = texture::RGBA16F; }, false},
      {"wrap", [](texture_desc& d) { d.wrap_w = 0; }, false},
      {"reserved", [](texture_desc& d) { d.reserved = 1; }, false},
  };
  // Large enough for the biggest row: depth 8 needs 8 * 4 * 8 pixels of 4 bytes, which is 1024 of
  // these 16384 bytes.
  std::vector<uint8_t> bytes(8 * 4 * 4 * 8 * 16);
  for (const change& c : changes) {
    SCOPED_TRACE(c.what);
    texture_desc desc = small_desc(8, 4);
    desc.type = 1;
    desc.depth = 4;
    desc.double_buffered = false;
    desc.flags = texture_flag_pooled;
    const texture t = resources.new_texture(desc);
    // Taken after the texture is made, because the counters run on across rows and would otherwise
    // include its creation.
    const int creations = services.backend.creations;
    const int updates = services.backend.updates;
    texture_desc next = desc;
    // The texture was created pooled, so the flags differ in each row, yet "data only" must still
    // write in place: flags take no part in the comparison. They are replaced when new storage is
    // made, as the check for 0 below shows.
    next.flags = 0;
    c.apply(next);
    next.data = {bytes.data(), bytes.size()};
    resources.update_texture(t, next);
    texture_desc stored;
    ASSERT_TRUE(resources.get_texture_desc(t, stored));
    if (c.in_place) {
      EXPECT_EQ(services.backend.updates, updates + 1);
      EXPECT_EQ(services.backend.creations, creations);
      // An in-place update writes data only, so a request for 3 mipmaps does not change the stored
      // count.
      EXPECT_EQ(stored.num_mipmaps, desc.num_mipmaps) << "the stored description stays";
    } else {
      EXPECT_EQ(services.backend.creations, creations + 1);
      EXPECT_EQ(stored.depth, next.depth);
      EXPECT_EQ(stored.width, next.width);
      EXPECT_EQ(stored.flags, 0u);
    }
    EXPECT_TRUE(resources.texture_is_valid(t)) << "same handle either way";
    resources.release(t);
  }
}

// The caller's label buffer may change after creation, so the system needs its own copy of the
// text. The pixel pointer is cleared instead, because that memory belongs to the caller and is
// needed only during creation.
TEST_F(resource_bookkeeping, the_description_copy_keeps_its_label_and_drops_the_callers_data) {
  std::string label = "frame texture";
  std::vector<uint8_t> pixels(4 * 4 * 4, 7);
  texture_desc desc = small_desc();
  desc.label = label.c_str();
  desc.data = {pixels.data(), pixels.size()};
  const texture t = resources.new_texture(desc);
  label.assign("overwritten by the caller");
  texture_desc copy;
  ASSERT_TRUE(resources.get_texture_desc(t, copy));
  EXPECT_STREQ(copy.label, "frame texture");
  EXPECT_EQ(copy.data.data, nullptr);
  EXPECT_EQ(copy.width, 4);
  resources.release(t);
  EXPECT_FALSE(resources.get_texture_desc(t, copy));
  EXPECT_FALSE(resources.get_texture_desc(texture{}, copy));
  // An index equal to the capacity is one past the last slot and has to be rejected before any
  // lookup.
  EXPECT_FALSE(resources.get_texture_desc(texture{make_resource_id(texture::capacity, 2)}, copy));
}

// An item is due at the frame it was enqueued in, plus three, plus its extra delay. The release is
// due at 100 + 3 = 103, the action with two extra frames at 105, the one from frame 99 at 102 and
// the last at 103.
TEST_F(resource_bookkeeping, deferred_items_run_three_frames_late_in_insertion_order) {
  std::vector<std::string> ran;
  services.renderer.frame = 100;
  const texture t = resources.new_texture(small_desc());
  resources.enqueue_release(t);
  resources.enqueue_custom_action([&] { ran.push_back("two extra frames"); }, 2);
  services.renderer.frame = 99;
  resources.enqueue_custom_action([&] { ran.push_back("enqueued later, older frame"); }, 0);
  services.renderer.frame = 100;
  resources.enqueue_custom_action([&] { ran.push_back("frame 100"); }, 0);

  // The item due at 102 sits behind two that are not due yet, so the queue has to look past
  // waiting items instead of stopping at the first.
  resources.process_delete_queue(102);
  EXPECT_TRUE(resources.texture_is_valid(t));
  EXPECT_EQ(ran, std::vector<std::string>{"enqueued later, older frame"});
  resources.process_delete_queue(103);
  EXPECT_FALSE(resources.texture_is_valid(t));
  EXPECT_EQ(ran.back(), "frame 100");
  resources.process_delete_queue(104);
  EXPECT_EQ(ran.size(), 2u);
  resources.process_delete_queue(105);
  EXPECT_EQ(ran.back(), "two extra frames");
  EXPECT_EQ(resources.get_texture_memory_diagnostics().delete_queue_size, 0u);
}

// Builds the resource system without the fixture's services, so no task manager is running. Frame
// 1000 is far past the due frame: the action leaves the queue without being run.
TEST(resource_deferred_queue, an_action_without_a_running_task_manager_is_dropped) {
  kavo::test::stub_texture_backend_state backend;
  resource_system resources(kavo::test::stub_texture_backend(backend));
  bool ran = false;
  resources.enqueue_custom_action([&] { ran = true; }, 0);
  resources.process_delete_queue(1000);
  EXPECT_FALSE(ran);
  EXPECT_EQ(resources.get_texture_memory_diagnostics().delete_queue_size, 0u);
}

// The exception is caught for each item, so the action behind the broken one still runs in the
// same call, and the log line carries the exception's own text.
TEST_F(resource_bookkeeping, a_throwing_action_is_logged_and_the_queue_goes_on) {
  kavo::test::log_capture log;
  bool later_ran = false;
  resources.enqueue_custom_action([] { throw std::runtime_error("broken action"); }, 0);
  resources.enqueue_custom_action([&] { later_ran = true; }, 0);
  resources.process_delete_queue(3);
  EXPECT_TRUE(later_ran);
  EXPECT_EQ(log.count("resource_system::process_delete_queue exception broken action"), 1u);
}

// Sizes are width * height * 4: the kept texture has 64 bytes and the pooled one 256, 320
// together. Releasing the pooled texture moves it to the pool, where it still counts as a texture
// but no longer as referenced.
TEST_F(resource_bookkeeping, diagnostics_count_pooled_textures_as_unreferenced_and_skip_future_items) {
  const texture kept = resources.new_texture(small_desc(4, 4));
  const texture pooled = services.pool->get_texture(small_desc(8, 8));
  resources.release(pooled);
  services.renderer.frame = 50;
  resources.enqueue_custom_action([] {}, 0);
  resources.enqueue_custom_action([] {}, 10);
  // Age runs from the enqueue frame plus the extra delay, without the three-frame wait. The items
  // stand at 50 and 60, so at frame 60 their ages are 10 and 0.
  services.renderer.frame = 60;
  const texture_memory_diagnostics d = resources.get_texture_memory_diagnostics();
  EXPECT_EQ(d.texture_count, 2u);
  EXPECT_EQ(d.referenced_count, 1u);
  EXPECT_EQ(d.unreferenced_count, 1u);
  EXPECT_EQ(d.texture_bytes, 4u * 4 * 4 + 8 * 8 * 4);
  EXPECT_EQ(d.unreferenced_bytes, 8u * 8 * 4);
  EXPECT_EQ(d.pool_count, 1u);
  EXPECT_EQ(d.pool_bytes, 8u * 8 * 4);
  EXPECT_EQ(d.delete_queue_size, 2u);
  EXPECT_EQ(d.delete_queue_max_age, 10u) << "the item of frame 60 is not older than 0";
  resources.release(kept);
}

// Waiting succeeds at once although no work was submitted. When all slots are taken, new_fence
// returns an empty handle that callers must test for, and releasing one fence makes room for
// another.
TEST_F(resource_bookkeeping, fences_are_always_signalled_and_run_out_at_512) {
  std::vector<fence> fences;
  for (uint32_t i = 0; i < fence::capacity; ++i) {
    fences.push_back(resources.new_fence());
    ASSERT_TRUE(fences.back());
    EXPECT_TRUE(resources.wait_fence(fences.back()));
  }
  EXPECT_FALSE(resources.new_fence());
  resources.release(fences.front());
  EXPECT_TRUE(resources.new_fence());
}

}  // namespace
