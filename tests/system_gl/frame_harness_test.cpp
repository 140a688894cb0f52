// The headless frame loop: frame-complete callbacks of 300 frames reach the main thread once each, in
// registration order, after their frame's fence; shutdown lets every completion finish first.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <thread>
#include <vector>

#include "system/backends/gl_command_buffer.h"
#include "system/gpu/render_system.h"
#include "system/harness/frame_harness.h"
#include "system/tasks/task_manager.h"

namespace {
using namespace kavo::system;

// Two tests run the headless loop from start to stop and hang work on the end of a frame from
// inside the draw callback. One gathers a callback_record for each frame-complete callback and
// checks the list against the frame and index it should hold; the other leaves a slow completion
// pending and then stops the harness. GL objects are made after the start and deleted before the
// stop, because the harness brings the GL context up and takes it down.
struct callback_record {
  uint64_t frame;
  int index;
  bool on_main_thread;
  bool after_fence;
};

TEST(frame_harness, callbacks_of_300_frames_run_once_each_on_the_main_thread_in_order_after_their_fence) {
  constexpr uint64_t frames = 300;
  frame_harness harness;
  std::vector<callback_record> records;
  std::vector<uint64_t> delete_queue_frames;
  int ageing_calls = 0;
  GLuint scratch = 0;
  const auto main_thread = std::this_thread::get_id();

  frame_harness_desc desc;
  // The lambda captures by reference, so it can be set before scratch is created and still sees
  // the texture's name when a frame draws.
  desc.draw = [&](uint64_t frame) {
    render_system& renderer = *render_system::ptr;
    EXPECT_EQ(renderer.frame.load(), frame);
    EXPECT_NE(renderer.command_buffer.load(), nullptr);
    EXPECT_NE(renderer.async_command_buffer.load(), nullptr);
    EXPECT_STREQ(renderer.str_fmt("frame {}", frame), ("frame " + std::to_string(frame)).c_str());
    const float colour[4] = {float(frame % 256) / 255.0f, 0.0f, 0.0f, 1.0f};
    glClearTexImage(scratch, 0, GL_RGBA, GL_FLOAT, colour);
    // Frames past 300 still draw but register nothing, so the extra draining frames below cannot
    // add records to the expected 600.
    if (frame > frames) return;
    for (int index = 0; index < 2; ++index) {
      // frame and index are copied because the callback runs after draw has returned and its
      // locals are gone.
      renderer.on_frame_complete([&, frame, index] {
        records.push_back({frame, index, std::this_thread::get_id() == main_thread,
                           harness.last_completed_frame.load() >= frame});
      });
    }
  };
  desc.process_delete_queue = [&](uint64_t frame) { delete_queue_frames.push_back(frame); };
  desc.release_unused = [&] { ++ageing_calls; };
  ASSERT_TRUE(start_frame_harness(harness, std::move(desc)));
  glCreateTextures(GL_TEXTURE_2D, 1, &scratch);
  glTextureStorage2D(scratch, 1, GL_RGBA8, 64, 64);

  ASSERT_TRUE(run_harness_frames(harness, frames));
  // Callbacks of the last frames arrive in the drains of later frames.
  for (int extra = 0; extra < 500 && records.size() < 2 * frames; ++extra) ASSERT_TRUE(run_harness_frame(harness));

  ASSERT_EQ(records.size(), 2 * frames);
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    // Two records per frame: i = 0 and 1 belong to frame 1, i = 599 to 599 / 2 + 1 = 300.
    EXPECT_EQ(records[i].frame, i / 2 + 1);
    EXPECT_EQ(records[i].index, int(i % 2));
    EXPECT_TRUE(records[i].on_main_thread);
    EXPECT_TRUE(records[i].after_fence);
  }
  EXPECT_EQ(delete_queue_frames.size(), harness.frame_number);
  EXPECT_EQ(delete_queue_frames.front(), 1u);
  EXPECT_EQ(ageing_calls, int(harness.frame_number));
  EXPECT_EQ(render_system::ptr->command_buffer.load(), nullptr) << "cleared at the end of every frame";
  // "frame 300" takes 9 characters and a terminator, 10 bytes. The peak stays at one string only
  // if its space is reused from frame to frame; extra frames, up to 800, have three digits too.
  EXPECT_EQ(render_system::ptr->stack_used_peak, std::string("frame 300").size() + 1);
  glDeleteTextures(1, &scratch);
  stop_frame_harness(harness);
}

TEST(frame_harness, stop_finishes_every_completion_while_the_render_system_still_exists) {
  frame_harness harness;
  bool handler_ran = false;
  bool render_system_alive = false;
  frame_harness_desc desc;
  desc.draw = [&](uint64_t frame) {
    if (frame != 3) return;
    add_completed_handler(render_system::ptr->command_buffer.load(), [&](gl_command_buffer*) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // still running when stop begins
      render_system_alive = render_system::ptr != nullptr && task_manager::ptr != nullptr;
      handler_ran = true;
    });
  };
  ASSERT_TRUE(start_frame_harness(harness, std::move(desc)));
  ASSERT_TRUE(run_harness_frames(harness, 3));
  stop_frame_harness(harness);
  // The flags are read after stop returns, so they can be true only if stop waited out the 50 ms
  // handler.
  EXPECT_TRUE(handler_ran);
  EXPECT_TRUE(render_system_alive);
  EXPECT_EQ(render_system::ptr, nullptr);

  // The harness comes up again in the same process.
  ASSERT_TRUE(start_frame_harness(harness, {}));
  EXPECT_TRUE(run_harness_frames(harness, 5));
  stop_frame_harness(harness);
}

}  // namespace
