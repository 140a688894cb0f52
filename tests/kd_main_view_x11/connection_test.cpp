// The main view's link to the frame socket in KavoDisplay's own window: the automatic connection at
// start, the link state as frames come and go, a publisher that returns, the watchdog's close, the
// Connect toggle, the default stream and the version-mismatch window.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KavoDisplay/main_entry.h"
#include "KavoDisplayCommon/main_view/panels/panel_rules.h"
#include "network/zmq/steady_time.h"
#include "tests/kd_main_view/message_popup_places.h"
#include "tests/kd_main_view_x11/frame_sender.h"
#include "tests/kd_main_view_x11/main_view_app.h"
#include "tests/kd_main_view_x11/road_steps.h"
#include "tests/support/log_capture.h"
#include "tests/support/prerequisite.h"
#include "tests/support/temp_dir.h"

namespace {
using namespace std::chrono_literals;
using kd::test::main_view_app;
using kd::test::road_step;
using kd::test::when;

// What the steps saw, checked once the window has closed. The starting values are mostly the
// opposite of what is expected, so a step that never ran shows up as a failure.
// reconnected_during_return is the exception, as it starts at its expected false;
// resumed_after_return, set in the same step, covers for it.
struct link_run {
  // Link states used here: 0 is not connected, 1 is connected with no recent frame, 2 is
  // receiving.
  int state_at_start = -1;
  bool auto_connect_before_first_draw = false;
  int state_connected_before_frames = -1;
  bool connected_by_itself = false;
  bool resumed_after_return = false;
  bool reconnected_during_return = false;
  int state_after_2_s_silence = -1;
  bool connected_after_2_s_silence = false;
  int state_after_watchdog = -1;
  bool start_screen_back = false;
  bool connected_by_itself_later = true;
  int state_after_connect = -1;
  bool disconnected = false;
  size_t queued_after_disconnect = 99;
  bool eyes_waiting_after_disconnect = true;
  uint32_t free_slots_after_disconnect = 0;
  bool mismatch_2999 = false;
  bool mismatch_3000 = true;
  bool default_stream_subscribed = false;
};

// A step that does not wait: its function runs the action and returns true on the first call. The
// action is copied into the step, but whatever the action itself captured by reference has to
// outlive the run.
road_step now(std::string name, std::function<void(main_view_app&)> action) {
  return {std::move(name), [action](main_view_app& a) {
            action(a);
            return true;
          }};
}

// One window goes through the whole life of a link: connected by itself, receiving, a short gap, a
// long silence closed by the watchdog, connected and disconnected by hand, then the default
// stream. Each step starts from the state the one before it left behind, so the order matters. The
// steps only record into `run`; the expectations follow after the run.
TEST(main_view_connection, connects_by_itself_follows_the_link_and_toggles_with_connect) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  const std::string stream = kavo::test::unique_name("kd_link");
  const std::string config = kd::test::road_config(stream);
  kd::test::temporary_home home(config);
  // The publisher comes once the view has connected by itself: with it there before, a keep-alive could
  // reach the new client before the step looks, and "connected, nothing received yet" would be gone.
  std::unique_ptr<kd::test::frame_sender> sender;
  const kd::test::wire_frame frame = kd::test::flat_frame(64, 36, 200, 40, 40);
  kavo::test::log_capture log;
  link_run run;
  std::shared_ptr<kavo::network::client_zmq> client_before_return;
  auto since = std::make_shared<std::chrono::steady_clock::time_point>();
  // The step list is built before any step runs, so the time point is shared: mark() writes it
  // during the run, and the conditions made by after() read it whenever they are asked. A step
  // using after() therefore counts from the latest mark().
  const auto mark = [since] { *since = std::chrono::steady_clock::now(); };
  const auto after = [since](std::chrono::milliseconds d) {
    return [since, d](main_view_app&) { return std::chrono::steady_clock::now() - *since >= d; };
  };

  std::vector<road_step> steps = {
      now("start", [&](main_view_app& a) {
        run.state_at_start = a.main_view().connection_state();
        // On a fast machine the automatic connection may begin before the first frame is drawn.
        run.auto_connect_before_first_draw = log.contains("Auto-connect: checking available sources...");
      }),
      when("connected by itself", [](main_view_app& a) { return a.main_view().connection.connected; },
           [&](main_view_app& a) {
             run.connected_by_itself = true;
             run.state_connected_before_frames = a.main_view().connection_state();
             sender = std::make_unique<kd::test::frame_sender>(stream);
             sender->stream({frame});
           }),
      when("receiving", [](main_view_app& a) { return a.main_view().connection_state() == 2; },
           [&](main_view_app& a) {
             // Holding the old client keeps its address from being reused, so a different pointer
             // after the return would really mean a new client. The reference is dropped in the
             // "resumed" step, once the comparison is made.
             client_before_return = a.main_view().connection.client;
             sender.reset();  // gone, keep-alives and all
             mark();
           }),
      when("back within 2 s", after(1000ms), [&](main_view_app&) {
        sender = std::make_unique<kd::test::frame_sender>(stream);
        sender->stream({frame});
        mark();
      }),
      when("resumed", [](main_view_app& a) { return a.main_view().processing.last_header.time > 5; },
           [&](main_view_app& a) {
             run.resumed_after_return = a.main_view().connection_state() == 2;
             run.reconnected_during_return = a.main_view().connection.client != client_before_return;
             client_before_return.reset();
             sender.reset();
             mark();
           }),
      when("2 s of silence", after(2100ms), [&](main_view_app& a) {
        // 2.1 s of silence lies between two limits: the state has already fallen from 2 to 1, but
        // the watchdog has not yet closed the connection.
        run.state_after_2_s_silence = a.main_view().connection_state();
        run.connected_after_2_s_silence = a.main_view().connection.connected;
      }),
      when("watchdog", [](main_view_app& a) { return !a.main_view().connection.connected; },
           [&](main_view_app& a) {
             run.state_after_watchdog = a.main_view().connection_state();
             sender = std::make_unique<kd::test::frame_sender>(stream);
             sender->stream({frame});
             mark();
           }),
      when("publisher back, nobody connects", after(1000ms), [&](main_view_app& a) {
        run.connected_by_itself_later = a.main_view().connection.connected;
        // The frame is a flat 200, 40, 40, which is 0xC82828. A middle pixel more than 40 away
        // from it shows that the last frame is no longer on screen, although the publisher is
        // sending again.
        const kd::test::window_pixels shot = kd::test::read_main_window();
        // The start screen's picture again: not the frame's red.
        run.start_screen_back = !shot.rgb.empty() && kd::test::channel_distance(shot.at(shot.width / 2, shot.height / 2),
                                                                                0xC82828) > 40;
        a.main_view().connection.auto_connect_attempt = false;  // as the Connect button does
        a.main_view().resolve_connect();
      }),
      when("connected by hand", [](main_view_app& a) { return a.main_view().connection_state() == 2; },
           [&](main_view_app& a) {
             run.state_after_connect = a.main_view().connection_state();
             kd::MainView& view = a.main_view();
             const uint64_t now_ns = static_cast<uint64_t>(kavo::network::steady_now_ns());
             // A mismatch is staged by writing the client's counter and time stamp. Stamps 2999 ms
             // and 3000 ms old lie on either side of the limit: the first still counts as a
             // mismatch, the second does not. Both are taken from one clock reading, so they are
             // exactly 1 ms apart.
             view.connection.client->header_mismatch_count.store(1);
             view.connection.client->last_header_mismatch_ns.store(static_cast<int64_t>(now_ns) - 2999'000'000);
             run.mismatch_2999 = view.plugin_version_mismatch();
             view.connection.client->last_header_mismatch_ns.store(static_cast<int64_t>(now_ns) - 3000'000'000);
             run.mismatch_3000 = view.plugin_version_mismatch();
             // The same call that connects also disconnects when the link is up. The results are
             // read straight after it, with no step between, so the queue, the waiting eyes and
             // the pool's slots must all be cleared by the time it returns, even though the sender
             // is still streaming.
             view.resolve_connect();
             run.disconnected = !view.connection.connected && view.connection_state() == 0;
             const kd::MainView::queue_snapshot queue = view.snapshot_queue();
             run.queued_after_disconnect = queue.queued;
             run.eyes_waiting_after_disconnect = queue.eye_waiting();
             run.free_slots_after_disconnect = view.frame_pool.free_slots();
           }),
      now("default stream", [&](main_view_app& a) {
        // The settings change under the running view, and the next connection has to take its
        // stream from the file. The temporary stream closes at the end of this statement, so the
        // new text is in place before resolve_connect.
        std::ofstream(home.config_path(), std::ios::trunc) << "view_mode=1\nconnect_id=\n";
        a.main_view().resolve_connect();
      }),
      when("subscribed", [&](main_view_app&) { return log.contains("subscribed to ipc:///tmp/scopium_ipc_kavo_display"); },
           [&](main_view_app& a) {
             run.default_stream_subscribed = true;
             // Toggles the link off again, so the run ends disconnected.
             a.main_view().resolve_connect();
           }),
  };
  main_view_app app;
  // An empty text means that the steps went through. This is an EXPECT, so after a failure the
  // recorded values are still compared and help to show how far the run came.
  EXPECT_EQ(kd::test::run_steps(app, steps), "");
  sender.reset();

  if (!run.auto_connect_before_first_draw) {
    EXPECT_EQ(run.state_at_start, 0) << "not connected before the automatic connection";
  }
  EXPECT_TRUE(run.connected_by_itself);
  EXPECT_EQ(run.state_connected_before_frames, 1) << "connected, nothing received yet";
  // The capture spans the whole run, so this also shows that no second automatic attempt was made
  // after the watchdog closed the link.
  EXPECT_EQ(log.count("Auto-connect: checking available sources..."), 1u) << "once";
  EXPECT_TRUE(run.resumed_after_return);
  EXPECT_FALSE(run.reconnected_during_return) << "the same client went on";
  EXPECT_EQ(run.state_after_2_s_silence, 1);
  EXPECT_TRUE(run.connected_after_2_s_silence);
  EXPECT_EQ(run.state_after_watchdog, 0);
  EXPECT_FALSE(run.connected_by_itself_later);
  EXPECT_TRUE(run.start_screen_back);
  EXPECT_EQ(run.state_after_connect, 2);
  EXPECT_TRUE(run.mismatch_2999);
  EXPECT_FALSE(run.mismatch_3000);
  EXPECT_TRUE(run.disconnected);
  EXPECT_EQ(run.queued_after_disconnect, 0u);
  EXPECT_FALSE(run.eyes_waiting_after_disconnect);
  EXPECT_EQ(run.free_slots_after_disconnect, 32u) << "the receive pool whole";
  EXPECT_TRUE(run.default_stream_subscribed);
}

// Nobody publishes on the stream: the subscriber connects all the same, and only its watchdog tells. The
// automatic attempt at start logs it; a connection the user asked for also says it in a popup.
TEST(main_view_connection, a_connection_that_never_hears_a_frame_says_it_could_not_connect) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  const std::string stream = kavo::test::unique_name("kd_link_nobody");
  kd::test::temporary_home home(kd::test::road_config(stream));
  kavo::test::log_capture log;
  // The log has the message on one line, while the popup separates the same sentences with blank
  // lines, so this text finds only the logged form.
  const std::string warning = "Could not connect to the KavoDisplay plugin. Please make sure";
  size_t warnings_after_auto = 0, messages_after_auto = 99;
  std::string message_after_hand;
  bool popup_shown = false;
  kd::test::window_pixels shot;
  int popup_from = 0;
  std::vector<road_step> steps = {
      when("connected by itself", [](main_view_app& a) { return a.main_view().connection.connected; }),
      when("automatic attempt timed out", [](main_view_app& a) { return !a.main_view().connection.connected; },
           [&](main_view_app& a) {
             // Both numbers are taken before the attempt by hand below, which adds a second
             // warning and the first popup message.
             warnings_after_auto = log.count(warning);
             messages_after_auto = a.main_view().messages.error_messages.size();
             a.main_view().connection.auto_connect_attempt = false;  // as the Connect button does
             // The link is still down from the automatic attempt at this point. The following step
             // therefore waits for it to come up first; otherwise the wait for the second timeout
             // could end at once on the old state.
             a.main_view().resolve_connect();
           }),
      when("connected by hand", [](main_view_app& a) { return a.main_view().connection.connected; }),
      when("attempt by hand timed out", [](main_view_app& a) { return !a.main_view().connection.connected; },
           [&](main_view_app& a) {
             message_after_hand = a.main_view().messages.error_messages.gather().text;
             popup_from = a.draws;
           }),
      // The popup fits itself to its text over a few frames.
      when("popup drawn", [&](main_view_app& a) { return a.draws >= popup_from + 20; },
           [&](main_view_app&) {
             popup_shown = kd::test::shown_popup("Runtime Error") != nullptr;
             shot = kd::test::read_main_window();
           }),
  };
  main_view_app app;
  EXPECT_EQ(kd::test::run_steps(app, steps), "");
  EXPECT_EQ(warnings_after_auto, 1u) << "the automatic attempt logs";
  EXPECT_EQ(messages_after_auto, 0u) << "and raises no popup";
  EXPECT_EQ(message_after_hand,
            "Could not connect to the KavoDisplay plugin.\n\nPlease make sure DaVinci Resolve is running and the "
            "KavoDisplay plugin is applied in at least one node.\n\n");
  EXPECT_TRUE(popup_shown);
  // One from the automatic attempt and one from the attempt by hand: the popup comes in addition
  // to the log line, not instead of it.
  EXPECT_EQ(log.count(warning), 2u);
  ASSERT_FALSE(shot.rgb.empty());
  kd::test::save_png(shot, home.screenshot_path("main_view_could_not_connect"));
}

// A sender that stops after frames were shown: the watchdog closes the connection, and the user hears
// why, in the log at the default level and in the status row under the preview, which says it until
// the user connects again (nothing connects by itself).
TEST(main_view_connection, a_link_the_watchdog_closes_after_frames_is_logged_and_told_in_the_status_row) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  const std::string stream = kavo::test::unique_name("kd_link_lost");
  kd::test::temporary_home home("window_w=1000\nwindow_h=620\nview_mode=0\nautoconnect2=true\nconnect_id=" + stream + "\n");
  std::unique_ptr<kd::test::frame_sender> sender;
  const kd::test::wire_frame frame = kd::test::flat_frame(64, 36, 200, 40, 40);
  kavo::test::log_capture log;
  size_t warnings_at_close = 0;
  bool connected_again_by_itself = true;
  int closed_at = 0;
  kd::test::window_pixels shot;
  // Asks the panel's own rule for the text, with the view's present state, instead of reading it
  // from the screen. The rule may answer with null for no notice, which becomes an empty string
  // here because a std::string must not be built from null.
  const auto notice = [](main_view_app& a) {
    kd::MainView& view = a.main_view();
    const char* text = kd::panel_rules::status_row_notice(view.connection_state(), view.plugin_version_mismatch(),
                                                          view.connection.link_lost);
    return std::string(text != nullptr ? text : "");
  };
  std::string notice_at_close, notice_after_connect;
  std::vector<road_step> steps = {
      when("connected by itself", [](main_view_app& a) { return a.main_view().connection.connected; },
           [&](main_view_app&) {
             sender = std::make_unique<kd::test::frame_sender>(stream);
             sender->stream({frame});
           }),
      when("receiving", [](main_view_app& a) { return a.main_view().connection_state() == 2; },
           [&](main_view_app&) { sender.reset(); }),
      when("watchdog", [](main_view_app& a) { return !a.main_view().connection.connected; },
           [&](main_view_app& a) {
             // Taken in the very step that sees the link closed, so the warning and the notice
             // must already be there when `connected` turns false.
             warnings_at_close = log.warnings_with("The link to the plugin was lost");
             notice_at_close = notice(a);
             closed_at = a.draws;
           }),
      // The screenshot is for a person to look at: a few frames give the row its new text on screen.
      when("status row drawn", [&](main_view_app& a) { return a.draws >= closed_at + 5; },
           [&](main_view_app& a) {
             shot = kd::test::read_main_window();
             connected_again_by_itself = a.main_view().connection.connected;
             a.main_view().connection.auto_connect_attempt = false;  // as the Connect button does
             a.main_view().resolve_connect();
             // The sender was destroyed in the "receiving" step, so the new connection hears
             // nothing and stays in the waiting state. The text can then only change from the lost
             // link to waiting for a signal, which shows that link_lost was cleared by connecting.
             notice_after_connect = notice(a);
           }),
  };
  main_view_app app;
  EXPECT_EQ(kd::test::run_steps(app, steps), "");
  EXPECT_EQ(warnings_at_close, 1u) << log.text();
  EXPECT_TRUE(log.contains("no frame came from the plugin for")) << log.text();
  EXPECT_FALSE(connected_again_by_itself);
  EXPECT_EQ(notice_at_close, "Connection lost \u2014 no frames from the plugin. Press Connect to resume.");
  EXPECT_EQ(notice_after_connect, "Connected \u2014 waiting for signal") << "connecting by hand ends the notice";
  ASSERT_FALSE(shot.rgb.empty());
  kd::test::save_png(shot, home.screenshot_path("main_view_link_lost"));
}

// The start-up's automatic connection can come after a quick close: nothing starts a client then.
TEST(main_view_connection, nothing_connects_once_shutting_down) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  const std::string stream = kavo::test::unique_name("kd_link_closed");
  kd::test::temporary_home home(kd::test::road_config(stream));
  // A publisher is present on the configured stream, so a refusal to connect cannot be put down to
  // nobody sending.
  kd::test::frame_sender sender(stream);
  // Starts as true, so the test also fails if the shutdown hook is never called.
  bool client_after_shutdown = true;
  main_view_app app;
  // Quits while drawing, then tries both ways of connecting from the shutdown hook: the automatic
  // one and the one behind the Connect button. Neither may leave a client or a connected flag
  // behind.
  app.on_draw = [](main_view_app& a) { a.quit(); };
  app.on_shutdown = [&](main_view_app& a) {
    a.main_view().try_auto_connect();
    a.main_view().resolve_connect();
    client_after_shutdown = a.main_view().connection.client != nullptr || a.main_view().connection.connected;
  };
  EXPECT_EQ(kd::main_entry(app), 0);
  EXPECT_FALSE(client_after_shutdown);
}

}  // namespace
