// A screenshot's callback gets the texture and frame number of the screenshot that queued it, even when
// the next screenshot was taken before the callback ran.
#include <gtest/gtest.h>

#include <vector>

#include "system/app_linux_gl/frames/screenshots.h"
#include "system/backends/gl_drawable.h"
#include "system/gpu/render_system.h"
#include "system/resources/resource_system.h"
#include "system/tasks/task_manager.h"
#include "tests/system_start/started_system.h"

namespace {

using namespace kavo::system;

TEST(screenshot_hand_over, the_callback_gets_what_was_taken_when_it_was_queued) {
  kavo::test::started_system gpu;
  ASSERT_TRUE(gpu.start({}));
  gl_drawable first;
  gl_drawable second;
  ASSERT_TRUE(create_drawable_backend(first, 64, 32));
  ASSERT_TRUE(create_drawable_backend(second, 48, 24));
  struct seen {
    uint64_t frame;
    int width;
  };
  std::vector<seen> calls;
  render_system::ptr->screenshot_callback = [&](texture t, uint64_t frame) {
    texture_desc desc;
    resource_system::ptr->get_texture_desc(t, desc);
    calls.push_back({frame, desc.width});
  };
  kavo::shell::take_screenshot(first, 10);
  kavo::shell::notify_screenshot();
  kavo::shell::take_screenshot(second, 11);  // before the first callback ran
  kavo::shell::notify_screenshot();
  task_manager::ptr->process_main_thread_queue();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].frame, 10u);
  EXPECT_EQ(calls[0].width, 64);
  EXPECT_EQ(calls[1].frame, 11u);
  EXPECT_EQ(calls[1].width, 48);
  kavo::shell::release_screenshot_textures();
  release_drawable_backend(first);
  release_drawable_backend(second);
  render_system::ptr->screenshot_callback = {};
}

}  // namespace
