// The one close path: however the main window is closed, the application's shutdown, the GPU system's
// release and on_exit run once each and in that order, after the frame that asked for it; the log
// keeps the lines of on_exit; the file dialogs lose their parent. The secondary window is stored as
// open when the main window closes it, as closed when it is closed alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/file_dialogs/file_dialogs.h"
#include "core/log/logger.h"
#include "system/app_linux_gl/shell_state.h"
#include "system/gpu/render_system.h"
#include "tests/app_x11/shell_test_app.h"
#include "tests/support/child_process.h"
#include "tests/support/file_contents.h"
#include "tests/support/prerequisite.h"
#include "tests/support/x11_window_requests.h"

namespace {

using namespace std::chrono_literals;

// Runs the real shell with a scripted application, closes it in different ways and checks what was
// called and in which order. The hooks of record_gpu_state add the state of the GPU system to the
// application's list of calls, so one comparison with this list covers order, number of calls and
// the time of the release. Other tests add the order of rendering, the log file and the stored
// state of the secondary window. The hooks must be set before run, which returns only after the
// application has closed.
const std::vector<std::string> full_life = {"on_entry", "init", "shutdown", "GPU running, no frame open",
                                            "on_exit", "GPU released"};

// The key goes to whichever window has the focus, so xdotool first sets it and waits for it with
// --sync.
void press_ctrl_q(unsigned long window) {
  kavo::test::child_options options;
  options.argv = {"xdotool", "windowfocus", "--sync", std::to_string(window), "key", "ctrl+q"};
  kavo::test::run_child(options, 20s);
}

// The state is pushed after the name of the call it was seen in, which is why full_life alternates
// the two. A null render_system::ptr is the sign that the GPU system has been released.
void record_gpu_state(kavo::test::scripted_app& app) {
  // A close run inside the frame would find the frame's command buffer still set.
  app.on_shutdown = [](kavo::test::scripted_app& a) {
    const kavo::system::render_system* renderer = kavo::system::render_system::ptr;
    a.calls.push_back(renderer == nullptr                        ? "GPU gone"
                      : renderer->command_buffer.load() != nullptr ? "inside a frame"
                                                                  : "GPU running, no frame open");
  };
  app.on_exit_call = [](kavo::test::scripted_app& a) {
    kavo::core::log()->info("scripted_app: on_exit");
    a.calls.push_back(kavo::system::render_system::ptr == nullptr ? "GPU released" : "GPU not released");
  };
}

bool have_display_and_xdotool() { return std::getenv("DISPLAY") != nullptr && access("/usr/bin/xdotool", X_OK) == 0; }

TEST(close_path, every_way_of_closing_runs_shutdown_release_and_on_exit_once_in_order) {
  KAVO_REQUIRE_PREREQUISITE(have_display_and_xdotool(), "an X display and xdotool",
                            "run under scripts/with_xvfb.sh; scripts/setup.sh installs xdotool");
  struct close_case {
    const char* name;
    std::function<void()> close;  // from a thread beside the running loop
  };
  // The closures look up the window and the application when they run, not when the table is
  // built, since each case has its own run. SIGTERM goes to the test process itself and would end
  // it by default, so that case also needs the shell to catch the signal.
  const close_case cases[] = {
      {"close button", [] { kavo::test::send_close_request(kavo::shell::g_shell.main_thread.g_main_wnd_ref.window); }},
      {"quit from another thread", [] { kavo::shell::g_shell.main_thread.g_application->quit(); }},
      {"Ctrl+Q", [] { press_ctrl_q(kavo::shell::g_shell.main_thread.g_main_wnd_ref.window); }},
      {"SIGTERM", [] { kill(getpid(), SIGTERM); }},
  };
  for (const close_case& c : cases) {
    SCOPED_TRACE(c.name);
    kavo::test::shell_run_scope scope(kavo::shell::dear_imgui_window_ui());
    kavo::test::scripted_app app;
    record_gpu_state(app);
    std::thread closer;
    // The thread starts from init because run blocks this one; the pause gives the loop time to
    // draw before the close arrives.
    app.on_init = [&](kavo::test::scripted_app&) {
      closer = std::thread([&] {
        std::this_thread::sleep_for(300ms);
        c.close();
      });
    };
    kavo::app::run(app, kavo::test::small_window("close path"));
    // Needed before closer goes out of scope: destroying a thread that is still joinable ends the
    // process.
    closer.join();
    EXPECT_EQ(app.calls, full_life);
    EXPECT_EQ(kavo::core::file_dialogs::get_default_parent_handle(), nullptr);
    EXPECT_EQ(kavo::shell::g_shell.main_thread.g_main_wnd, nullptr);
  }
}

TEST(close_path, a_quit_in_draw_finishes_that_frame_and_the_log_keeps_on_exit) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  ASSERT_FALSE(kavo::core::is_logger_started()) << "this test needs the run's own logger";
  std::vector<std::string> order;
  kavo::shell::window_ui_hooks hooks;
  hooks.render = [&order](ImGuiContext*, kavo::system::gl_command_buffer*, const ImGui_ImplKavoGL_Target&) {
    order.push_back("render");
    return true;
  };
  kavo::test::shell_run_scope scope(hooks);
  kavo::test::temp_dir folder;
  const std::string log_path = folder.file("shell.log");
  kavo::test::scripted_app app;
  record_gpu_state(app);
  // The third draw clears the renders of the first two frames, so order holds just what follows
  // the request to quit. A fourth draw would show in both order and draws.
  app.on_draw = [&](kavo::test::scripted_app& a) {
    if (a.draws < 3) return;
    order.clear();
    order.push_back("draw asked to quit");
    a.quit();
  };
  // The capture copies the hook of record_gpu_state before the assignment replaces it, so the GPU
  // state is still recorded and the new hook does not call itself.
  app.on_shutdown = [&, recorded = app.on_shutdown](kavo::test::scripted_app& a) {
    order.push_back("shutdown");
    recorded(a);
  };
  kavo::app_settings settings = kavo::test::small_window("quit in draw");
  // Only a pointer is stored, so log_path has to outlive the run.
  settings.log_path = log_path.c_str();
  kavo::app::run(app, settings);
  EXPECT_EQ(order, (std::vector<std::string>{"draw asked to quit", "render", "shutdown"}));
  EXPECT_EQ(app.draws, 3);
  EXPECT_EQ(app.calls, full_life);
  EXPECT_FALSE(kavo::core::is_logger_started()) << "run stops the logger it started, last";
  const std::string log = kavo::test::file_contents(log_path);
  EXPECT_NE(log.find("scripted_app: on_exit"), std::string::npos) << log;
  // A missing init line fails here as well, as find then returns npos, the largest value.
  EXPECT_LT(log.find("kavo::system::init complete"), log.find("scripted_app: on_exit"));
}

TEST(close_path, the_secondary_window_is_stored_open_when_the_main_window_closes_it) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  struct secondary_case {
    const char* name;
    bool close_secondary_first;
    bool stored_open;
  };
  for (const secondary_case& c : {secondary_case{"main window closes it", false, true},
                                  secondary_case{"closed alone", true, false}}) {
    SCOPED_TRACE(c.name);
    kavo::test::shell_run_scope scope;
    kavo::test::scripted_app app;
    app.secondary_open = true;  // stored as open: it opens with the main window
    bool secondary_was_open = false;
    bool sent = false;
    // In the first case sent stays false and the application quits at draw 5 with the secondary
    // window still open. In the second, draw 5 sends the close request and later draws wait until
    // the window is gone.
    app.on_draw = [&](kavo::test::scripted_app& a) {
      if (a.draws == 5) secondary_was_open = kavo::shell::g_shell.main_thread.g_secondary_wnd != nullptr;
      if (a.draws == 5 && c.close_secondary_first) {
        kavo::test::send_close_request(kavo::shell::g_shell.main_thread.g_secondary_wnd_ref.window);
        sent = true;
      }
      if (a.draws >= 5 && (!sent || kavo::shell::g_shell.main_thread.g_secondary_wnd == nullptr)) a.quit();
      // Keeps the run from going on forever if the secondary window does not close.
      if (a.draws > 300) a.quit();
    };
    kavo::app_settings settings = kavo::test::small_window("secondary close");
    settings.secondary_window = true;
    kavo::app::run(app, settings);
    EXPECT_TRUE(secondary_was_open);
    // back() on an empty vector is undefined, so the test stops here if nothing was saved. The
    // last saved value is the one that counts.
    ASSERT_FALSE(app.saved_open.empty());
    EXPECT_EQ(app.saved_open.back(), c.stored_open);
    EXPECT_EQ(app.secondary_open, c.stored_open);
  }
}

}  // namespace
