// The drawable hand-over: which mode KAVO_GL_SYNC_DRAWABLE selects, the one-ahead acquirer, and the
// presentation statistics.
#include <gtest/gtest.h>

#include <cstdlib>

#include "system/app_linux_gl/frames/drawable_mode.h"
#include "system/app_linux_gl/frames/gl_drawable_acquirer.h"
#include "system/app_linux_gl/frames/window_render_stats.h"
#include "tests/support/log_capture.h"

namespace {

TEST(drawable_mode, only_exactly_1_selects_synchronous_drawables) {
  struct mode_case {
    const char* value;  // null: unset
    const char* mode;
  };
  // "1 " would pass a numeric parse and "11" a prefix test, so together they pin a comparison of
  // the whole value.
  const mode_case cases[] = {{"1", "synchronous control"}, {"1 ", "asynchronous"}, {"11", "asynchronous"},
                             {"0", "asynchronous"},        {"", "asynchronous"},   {nullptr, "asynchronous"}};
  for (const mode_case& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
    // The final 1 makes setenv replace what the previous case left behind.
    if (c.value != nullptr) setenv("KAVO_GL_SYNC_DRAWABLE", c.value, 1);
    else unsetenv("KAVO_GL_SYNC_DRAWABLE");
    // One capture per case, in place before the first call, because the counts below are exact.
    kavo::test::log_capture log;
    EXPECT_EQ(kavo::shell::read_drawable_mode(true), std::string(c.mode) == "synchronous control");
    EXPECT_EQ(log.count(std::string("OpenGL drawable acquisition: ") + c.mode), 1u) << log.text();
    // The same choice must come back for a secondary window, while the count stays at the one line
    // from the call above.
    EXPECT_EQ(kavo::shell::read_drawable_mode(false), std::string(c.mode) == "synchronous control");
    EXPECT_EQ(log.count("OpenGL drawable acquisition"), 1u) << "only the main window logs the mode";
  }
  // The environment belongs to the process, so later tests would otherwise inherit the last value
  // set.
  unsetenv("KAVO_GL_SYNC_DRAWABLE");
}

TEST(gl_drawable_acquirer, hands_over_one_frame_ahead) {
  kavo::system::gl_drawable drawables[2];
  int calls = 0;
  kavo::system::gl_drawable* next = &drawables[0];
  // `next` is captured by reference, so assigning it below changes what the following request
  // receives.
  kavo::system::gl_drawable_acquirer acquirer([&] {
    ++calls;
    return next;
  });
  EXPECT_EQ(acquirer.take(), nullptr) << "nothing before the first request";
  EXPECT_TRUE(acquirer.request());
  EXPECT_FALSE(acquirer.request()) << "one is ready already";
  EXPECT_EQ(calls, 1);
  // Changed between request and take: getting the first drawable anyway shows that it was fetched
  // at the request, not at the take.
  next = &drawables[1];
  EXPECT_EQ(acquirer.take(), &drawables[0]);
  EXPECT_EQ(acquirer.take(), nullptr) << "taking leaves none";
  EXPECT_TRUE(acquirer.request());
  EXPECT_EQ(acquirer.take(), &drawables[1]);

  next = nullptr;  // iconified: the provider has none
  EXPECT_TRUE(acquirer.request());
  EXPECT_EQ(acquirer.take(), nullptr);
  EXPECT_TRUE(acquirer.request()) << "a request that gave nothing may be repeated";

  next = &drawables[0];
  ASSERT_TRUE(acquirer.request());
  acquirer.shut_down();
  EXPECT_EQ(acquirer.take(), nullptr) << "shutting down drops the ready drawable";
  EXPECT_FALSE(acquirer.request());
  // The provider ran for the five accepted requests, two of which gave null; the refused ones,
  // while a drawable was ready and after shutdown, never reached it.
  EXPECT_EQ(calls, 5);
}

TEST(gl_drawable_acquirer, a_close_inside_the_provider_leaves_nothing_ready) {
  kavo::system::gl_drawable drawable;
  // The provider needs the acquirer that is being constructed around it, so it goes through a
  // pointer filled in before the first request.
  kavo::system::gl_drawable_acquirer* self = nullptr;
  kavo::system::gl_drawable_acquirer acquirer([&] {
    EXPECT_FALSE(self->request()) << "no request from inside the provider";
    self->shut_down();
    // A real drawable is returned after the shutdown, so the null from take below proves that the
    // late result is discarded.
    return &drawable;
  });
  self = &acquirer;
  acquirer.request();
  EXPECT_EQ(acquirer.take(), nullptr);
}

TEST(window_render_stats, present_interval_only_forward_in_time) {
  kavo::window_render_stats stats;
  kavo::record_presentation(stats, 10.0);
  EXPECT_EQ(stats.present_interval_ms.load(), 0.0) << "one presentation has no interval";
  kavo::record_presentation(stats, 10.016);
  // 10.016 s - 10.0 s is 16 ms; the tolerance absorbs the rounding of the subtraction.
  EXPECT_NEAR(stats.present_interval_ms.load(), 16.0, 1e-9);
  kavo::record_presentation(stats, 9.0);  // a clock step back keeps the last interval
  EXPECT_NEAR(stats.present_interval_ms.load(), 16.0, 1e-9);
  // The presentation with the earlier time still counts as a frame, although it left the interval
  // alone.
  EXPECT_EQ(stats.frames_presented.load(), 3u);
  kavo::reset_window_render_stats(stats);
  EXPECT_EQ(stats.frames_presented.load(), 0u);
  // Back at 0.0, the same value as the interval's starting state, so no time from before the reset
  // remains.
  EXPECT_EQ(stats.last_presentation_s.load(), 0.0);
}

}  // namespace
