// Threads without a context, and the state every new context starts with.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <thread>

#include "core/threads/thread_name.h"
#include "system/backends/gl_command_buffer.h"
#include "system/backends/gl_texture_storage.h"
#include "system/backends/gl_thread_context.h"
#include "system/harness/frame_harness.h"
#include "system/tasks/task_manager.h"
#include "tests/support/log_capture.h"

namespace {
using namespace kavo::system;

// Exercises the GL backend at its edges: threads with no current context, texture descriptions it
// must refuse, and the state of a new shared context. Each test runs its own harness, and the
// calls made off the main thread go into a short thread that is joined at once, so results can be
// read without a lock. small_texture supplies the valid description that the format, data and type
// cases each spoil in one field.
texture_desc small_texture() {
  texture_desc desc;
  desc.width = 4;
  desc.height = 4;
  desc.pixel_format = texture::BGRA8;
  return desc;
}

TEST(gl_context_guard, thread_without_a_context_gets_the_logged_error_and_null_objects) {
  frame_harness harness;
  ASSERT_TRUE(start_frame_harness(harness, {}));
  kavo::test::log_capture log;
  // Both results start out as something other than 0 or null, so the values checked later must
  // come from the calls. The fake queue pointer is never dereferenced.
  uint32_t texture = 1;
  gl_command_queue* queue = reinterpret_cast<gl_command_queue*>(1);
  std::thread([&] {
    // The name is set first because the logged error quotes it.
    kavo::core::utils::set_thread_name("no_context");
    texture = create_native_texture_backend(small_texture());
    queue = new_command_queue_backend("orphan");
  }).join();
  EXPECT_EQ(texture, 0u);
  EXPECT_EQ(queue, nullptr);
  EXPECT_EQ(log.count("gl_texture_storage::create_native_texture_backend: no GL context on this thread ('no_context')"),
            1u);
  EXPECT_EQ(log.count("gl_command_queue::new_command_queue_backend: no GL context on this thread"), 1u);
  stop_frame_harness(harness);
}

TEST(gl_context_guard, release_from_a_thread_without_a_context_is_done_by_the_main_thread) {
  frame_harness harness;
  ASSERT_TRUE(start_frame_harness(harness, {}));
  const uint32_t texture = create_native_texture_backend(small_texture());
  ASSERT_NE(texture, 0u);
  std::thread([&] { release_native_texture_backend(texture); }).join();
  EXPECT_TRUE(glIsTexture(texture)) << "nothing deleted off the main thread";
  // Runs the deletion that the other thread queued. Until then the texture outlives the release
  // call.
  task_manager::ptr->process_main_thread_queue();
  EXPECT_FALSE(glIsTexture(texture));
  stop_frame_harness(harness);
}

TEST(gl_context_guard, refused_descriptions_make_no_texture) {
  frame_harness harness;
  ASSERT_TRUE(start_frame_harness(harness, {}));
  kavo::test::log_capture log;
  uint8_t pixel[4] = {};
  struct row {
    const char* what;
    texture_desc desc;
  };
  texture_desc no_size;
  texture_desc bad_format = small_texture();
  bad_format.pixel_format = 42;
  texture_desc short_data = small_texture();
  // 4 by 4 texels of 4 bytes need 64 bytes and only 4 are given. No data at all is accepted, as
  // the release test shows.
  short_data.data = {pixel, sizeof pixel};
  texture_desc bad_type = small_texture();
  bad_type.type = 2;
  const row rows[] = {{"size 0", no_size}, {"format 42", bad_format}, {"4 bytes for 64", short_data}, {"type 2", bad_type}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(create_native_texture_backend(r.desc), 0u);
  }
  EXPECT_EQ(log.count("gl_texture_storage::create_native_texture_backend:"), 4u);
  stop_frame_harness(harness);
}

TEST(gl_context_state, every_new_context_starts_top_left_with_depth_0_to_1_alignment_1_and_logged_errors) {
  frame_harness harness;
  ASSERT_TRUE(start_frame_harness(harness, {}));
  gl_context* context = harness.provider->create_shared_context("state_probe");
  ASSERT_NE(context, nullptr);
  kavo::test::log_capture log;
  // GL itself starts with a lower left origin, depth from -1 to 1 and alignment 4, so none of the
  // expected values can come from an untouched context.
  GLint state[4] = {};
  std::thread([&] {
    ASSERT_TRUE(gl_bind_thread_context(*harness.provider, context));
    glGetIntegerv(GL_CLIP_ORIGIN, &state[0]);
    glGetIntegerv(GL_CLIP_DEPTH_MODE, &state[1]);
    glGetIntegerv(GL_PACK_ALIGNMENT, &state[2]);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &state[3]);
    glBindTexture(GL_TEXTURE_2D, 0x7fffffff);  // never generated: an error the debug output reports
    // Clears the error flag. The debug message has its own path to the log and is still counted
    // below.
    glGetError();
    gl_unbind_thread_context(*harness.provider);
  }).join();
  // Destroyed only after the thread has unbound it and ended.
  harness.provider->destroy_context(context);
  EXPECT_EQ(state[0], GL_UPPER_LEFT);
  EXPECT_EQ(state[1], GL_ZERO_TO_ONE);
  EXPECT_EQ(state[2], 1);
  EXPECT_EQ(state[3], 1);
  EXPECT_EQ(log.count("GL debug [state_probe] error"), 1u) << log.text();
  stop_frame_harness(harness);
}

}  // namespace
