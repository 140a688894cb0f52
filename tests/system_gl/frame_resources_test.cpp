// The resource system and the texture pool inside the frame loop: the harness runs their per-frame
// work as the shell does, so a deferred release lands three frames later and idle pooled textures are
// freed a few per frame.
#include <gtest/gtest.h>

#include <vector>

#include "system/gpu/render_system.h"

#include "system/resources/resource_system.h"
#include "system/resources/texture_pool.h"
#include "tests/system_gl/gl_resource_services.h"

namespace {
using namespace kavo::system;

// The tests feed releases, pooled textures and asynchronous copies into the frame loop from its
// callbacks, then count frames until the effect shows. The callbacks must be handed to start,
// before textures can be made, so they capture the handles by reference and find them filled in
// once frames run. The small descriptor made here serves both to create textures and to look them
// up in the pool.
texture_desc small_texture(int32_t width) {
  texture_desc desc;
  desc.width = width;
  desc.height = 4;
  return desc;
}

TEST(frame_resources, a_release_queued_in_frame_100_takes_effect_at_the_deletes_of_frame_103) {
  kavo::test::gl_resource_services services;
  texture queued;
  frame_harness_desc desc;
  desc.draw = [&](uint64_t frame) {
    if (frame == 100) resource_system::ptr->enqueue_release(queued);
  };
  ASSERT_TRUE(services.start(std::move(desc)));
  queued = services.resources->new_texture(small_texture(4));
  // Frame 102 is the last one that must keep the texture: the release was queued in frame 100, and
  // 100 + 3 = 103 is the single frame run next.
  ASSERT_TRUE(run_harness_frames(services.harness, 102));
  EXPECT_TRUE(services.resources->is_valid(queued)) << "still in use by frames in flight";
  ASSERT_TRUE(run_harness_frame(services.harness));
  EXPECT_FALSE(services.resources->texture_is_valid(queued));
}

TEST(frame_resources, twenty_idle_pooled_textures_are_freed_8_8_and_4_over_three_frames) {
  kavo::test::gl_resource_services services;
  std::vector<texture> textures;
  frame_harness_desc desc;
  desc.draw = [&](uint64_t frame) {
    if (frame != 10) return;
    // All 20 are taken before the first is released, otherwise the pool could hand the same
    // texture out again and hold fewer than 20.
    for (int i = 0; i < 20; ++i) textures.push_back(texture_pool::ptr->get_texture(small_texture(8)));
    for (texture t : textures) resource_system::ptr->release(t);
  };
  ASSERT_TRUE(services.start(std::move(desc)));
  ASSERT_TRUE(run_harness_frames(services.harness, 10 + 250));
  EXPECT_EQ(services.pool->total_count.load(), 20u) << "idle for 250 frames is not yet too long";
  std::vector<uint64_t> left;
  for (int frame = 0; frame < 4; ++frame) {
    ASSERT_TRUE(run_harness_frame(services.harness));
    left.push_back(services.pool->total_count.load());
  }
  // Frame 261 is the first past the limit: 20 - 8 = 12, 12 - 8 = 4, then the last 4 go. The fourth
  // frame shows that the unsigned count stays at 0.
  EXPECT_EQ(left, (std::vector<uint64_t>{12, 4, 0, 0}));
  for (texture t : textures) EXPECT_FALSE(services.resources->texture_is_valid(t));
  EXPECT_FALSE(services.pool->has_texture(texture_pool::get_texture_bits(small_texture(8))));
}

TEST(frame_resources, work_registered_between_the_commit_and_the_frames_end_completes_exactly_once) {
  kavo::test::gl_resource_services services;
  texture source;
  texture destination;
  gfx_buffer bytes;
  // The counters are indexed by frame number, so slot 0 stays unused and frames 1 to 5 fit easily.
  std::vector<int> frame_callbacks(10, 0);
  std::vector<int> clones(10, 0);
  std::vector<int> updates(10, 0);
  frame_harness_desc desc;
  // The shell's end of the frame: both buffers are committed, the frame state is not cleared yet.
  desc.process_delete_queue = [&](uint64_t frame) {
    // The real queue is processed first, so the work registered below comes after this frame's
    // deletes.
    resource_system::ptr->process_delete_queue(frame);
    if (frame > 5) return;
    render_system::ptr->on_frame_complete([&, frame] { ++frame_callbacks[frame]; });
    resource_system::ptr->clone_texture(source, destination, [&, frame] { ++clones[frame]; });
    resource_system::ptr->update_texture_async(destination, bytes, [&, frame] { ++updates[frame]; }, nullptr);
  };
  ASSERT_TRUE(services.start(std::move(desc)));
  source = services.resources->new_texture(small_texture(4));
  destination = services.resources->new_texture(small_texture(4));
  // 64 bytes give 4 bytes to each texel of the 4x4 destination.
  bytes = services.resources->new_gfx_buffer({4 * 4 * 4, 1});
  ASSERT_TRUE(source && destination && bytes);
  // Five frames register work; the other seven let it complete, and would also expose a callback
  // that runs a second time.
  ASSERT_TRUE(run_harness_frames(services.harness, 12));
  for (uint64_t frame = 1; frame <= 5; ++frame) {
    EXPECT_EQ(frame_callbacks[frame], 1) << "frame " << frame;
    EXPECT_EQ(clones[frame], 1) << "frame " << frame;
    EXPECT_EQ(updates[frame], 1) << "frame " << frame;
  }
  services.resources->release(bytes);
  services.resources->release(source);
  services.resources->release(destination);
}

}  // namespace
