// The message popups in KavoDisplay's window, clicked with xdotool: errors queued from four threads at
// once in one "Runtime Error" popup, "OK" running their callbacks in queue order without the popup
// coming back, a callback's own error in the next popup, and "Information" back in the next frame after
// its close button while its queue holds an entry.
#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KavoDisplay/main_entry.h"
#include "tests/kd_main_view/message_popup_places.h"
#include "tests/kd_main_view_x11/main_view_app.h"
#include "tests/support/prerequisite.h"

namespace {

using kd::test::close_button;
using kd::test::ok_button;

ImGuiWindow* shown(const char* title) { return kd::test::shown_popup(title); }

void click(ImVec2 at) { kd::test::click_main_window(static_cast<int>(at.x), static_cast<int>(at.y)); }

TEST(main_view_message_popups, show_queued_messages_and_run_their_callbacks_once_confirmed) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  kd::test::temporary_home home("window_w=800\nwindow_h=500\nview_mode=1\n");
  std::mutex lock;
  std::vector<std::string> ran;
  std::string shown_text;
  kd::test::window_pixels errors_shot, information_shot;
  // The steps run in this order, one after the other. The callback below handles one per frame and
  // counts frames, not time.
  enum class step { queue, wait_errors, confirm_errors, wait_second, confirm_second, info, close_info, info_back, done };
  step now = step::queue;
  int frame_of_step = 0;
  bool info_back_next_frame = false, second_popup_seen = false, errors_returned = false;

  kd::test::main_view_app app;
  app.on_draw = [&](kd::test::main_view_app& a) {
    kd::MainView& view = a.main_view();
    // Remembers the frame in which a step began, so in_step counts from there.
    const auto next = [&](step s) {
      now = s;
      frame_of_step = a.draws;
    };
    const int in_step = a.draws - frame_of_step;
    switch (now) {
      case step::queue: {
        // Lets the window draw a few frames before messages arrive.
        if (a.draws < 5) return;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
          threads.emplace_back([&, t] {
            const std::string text = "Error from thread " + std::to_string(t);
            // The text and number are copied because the callback runs after this thread has
            // ended; the rest is captured by reference and outlives the app's run.
            view.queue_error_msg(text, [&, text, t] {
              std::lock_guard guard(lock);
              ran.push_back(text);
              // The last thread's callback fails again, as a retry would.
              if (t == 3) view.queue_error_msg("The retry failed too", nullptr);
            });
          });
        // All four must be queued before the text is gathered. Their order depends on the
        // scheduler, so the expected order is taken from the queue itself.
        for (auto& thread : threads) thread.join();
        shown_text = view.messages.error_messages.gather().text;
        next(step::wait_errors);
        return;
      }
      case step::wait_errors:
        if (in_step < 20) return;  // the popup fits itself to its text over a few frames
        errors_shot = kd::test::read_main_window();
        click(ok_button(shown("Runtime Error")));
        next(step::confirm_errors);
        return;
      case step::confirm_errors:
        // Four entries go and the retry's error comes in, so the count falls to 1. The limit of
        // 200 frames keeps a failure from hanging the test; the checks at the end then report it.
        if (view.messages.error_messages.size() > 1 && in_step < 200) return;
        next(step::wait_second);
        return;
      case step::wait_second:
        // Looked at once, early in the step: anything besides the retry's text means that
        // confirmed errors came back.
        if (in_step == 2) errors_returned = view.messages.error_messages.gather().text != "The retry failed too\n\n";
        if (in_step < 20) return;
        second_popup_seen = shown("Runtime Error") != nullptr;
        click(ok_button(shown("Runtime Error")));
        next(step::confirm_second);
        return;
      case step::confirm_second:
        if (view.messages.error_messages.size() != 0 && in_step < 200) return;
        view.queue_info_msg("Something to note", nullptr);
        next(step::info);
        return;
      case step::info:
        if (in_step < 20) return;
        information_shot = kd::test::read_main_window();
        // Unlike OK, the close button leaves the entry in the queue, which is why the popup has to
        // return.
        click(close_button(shown("Information")));
        next(step::close_info);
        return;
      case step::close_info:
        if (view.messages.info_popup_open && in_step < 200) return;
        next(step::info_back);
        return;
      case step::info_back:
        // Reached one frame after the popup was seen closed, so this checks the very next frame.
        info_back_next_frame = view.messages.info_popup_open && shown("Information") != nullptr;
        next(step::done);
        a.quit();
        return;
      case step::done:
        return;
    }
  };
  // Runs the app until the last step calls quit, so the results below are complete.
  EXPECT_EQ(kd::main_entry(app), 0);

  // Without the first picture the steps did not get far enough for the other results to mean
  // anything.
  ASSERT_FALSE(errors_shot.rgb.empty());
  kd::test::save_png(errors_shot, home.screenshot_path("main_view_runtime_error"));
  kd::test::save_png(information_shot, home.screenshot_path("main_view_information"));
  std::vector<std::string> queued;
  // Each message ends with a blank line. "A\n\nB\n\n" gives "A" from 0 to 1, goes on at 3, gives
  // "B" from 3 to 4, and stops at 6, where no separator is left.
  for (size_t at = 0, end; (end = shown_text.find("\n\n", at)) != std::string::npos; at = end + 2)
    queued.push_back(shown_text.substr(at, end - at));
  EXPECT_EQ(queued.size(), 4u) << shown_text;
  // The retry's error has no callback, so it does not appear in `ran`.
  EXPECT_EQ(ran, queued);
  EXPECT_FALSE(errors_returned) << "only the new error is left after OK";
  EXPECT_TRUE(second_popup_seen);
  EXPECT_TRUE(info_back_next_frame);
}

}  // namespace
