// The two message popups in a UI context without a renderer, clicked through the context's input as a
// platform layer would: one popup for everything queued, "OK" running the shown entries' callbacks in
// queue order, a callback that queues a message, and a popup closed with its close button coming back.
#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KavoDisplayCommon/main_view/main_view.h"
#include "tests/imgui/ui_frames.h"
#include "tests/kd_main_view/message_popup_places.h"

namespace {
using kd::test::close_button;
using kd::test::ok_button;

class message_popups : public ::testing::Test {
 protected:
  void frame() {
    ui.frame([&] { view.draw_error_msg(); }, false);
  }
  // The popup fits itself to its text and to the centred "OK", whose place depends on the width: the
  // size converges over a few frames.
  void settle() {
    for (int i = 0; i < 12; ++i) frame();
  }
  static ImGuiWindow* shown(const char* title) { return kd::test::shown_popup(title); }
  void click(ImVec2 at) {
    ui.move_mouse(at.x, at.y);
    frame();
    ui.mouse_button(true);
    frame();
    ui.mouse_button(false);
    frame();
  }

  kavo::test::ui_frames ui;
  kd::MainView view;
};

TEST_F(message_popups, errors_from_four_threads_show_together_and_ok_runs_their_callbacks_in_queue_order) {
  std::mutex lock;
  std::vector<std::string> ran;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      const std::string text = "error " + std::to_string(t);
      view.queue_error_msg(text, [&, text] {
        std::lock_guard guard(lock);
        ran.push_back(text);
      });
    });
  for (auto& thread : threads) thread.join();
  const std::string shown_text = view.messages.error_messages.gather().text;
  std::vector<std::string> queued;
  for (size_t at = 0, end; (end = shown_text.find("\n\n", at)) != std::string::npos; at = end + 2)
    queued.push_back(shown_text.substr(at, end - at));
  ASSERT_EQ(queued.size(), 4u) << shown_text;

  settle();
  ImGuiWindow* popup = shown("Runtime Error");
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(view.messages.error_popup_open);
  EXPECT_EQ(shown("Information"), nullptr);
  click(ok_button(popup));
  EXPECT_EQ(ran, queued);
  settle();
  EXPECT_EQ(shown("Runtime Error"), nullptr);
  EXPECT_FALSE(view.messages.error_popup_open);
}

TEST_F(message_popups, a_callback_that_queues_an_error_leaves_it_for_the_next_popup) {
  view.queue_error_msg("first", [&] { view.queue_error_msg("second", nullptr); });
  settle();
  click(ok_button(shown("Runtime Error")));
  EXPECT_EQ(view.messages.error_messages.gather().text, "second\n\n");
  settle();
  ASSERT_NE(shown("Runtime Error"), nullptr);
  click(ok_button(shown("Runtime Error")));
  settle();
  EXPECT_EQ(shown("Runtime Error"), nullptr);
}

TEST_F(message_popups, information_closed_with_its_close_button_comes_back_while_its_entry_waits) {
  bool confirmed = false;
  view.queue_info_msg("note", [&] { confirmed = true; });
  settle();
  ASSERT_NE(shown("Information"), nullptr);
  click(close_button(shown("Information")));
  EXPECT_FALSE(view.messages.info_popup_open);  // closed by its close button in the release's frame
  frame();
  EXPECT_TRUE(view.messages.info_popup_open);
  EXPECT_NE(shown("Information"), nullptr);
  EXPECT_FALSE(confirmed);
  EXPECT_EQ(view.messages.info_messages.size(), 1u);
}


TEST_F(message_popups, information_waits_until_the_errors_are_confirmed) {
  bool noted = false;
  view.queue_error_msg("failed", nullptr);
  view.queue_info_msg("note", [&] { noted = true; });
  settle();
  ASSERT_NE(shown("Runtime Error"), nullptr);
  EXPECT_FALSE(shown("Runtime Error")->Hidden);
  EXPECT_EQ(shown("Information"), nullptr);
  click(ok_button(shown("Runtime Error")));
  settle();
  EXPECT_EQ(shown("Runtime Error"), nullptr);
  ASSERT_NE(shown("Information"), nullptr);
  EXPECT_FALSE(shown("Information")->Hidden);
  click(ok_button(shown("Information")));
  EXPECT_TRUE(noted);
}

}  // namespace
