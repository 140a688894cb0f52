// Real GTK file choosers under X, driven with xdotool while the test's own loop serves the main thread,
// as the shell's loop does.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "core/file_dialogs/file_dialogs.h"
#include "core/threads/main_thread.h"
#include "tests/support/log_capture.h"
#include "tests/support/prerequisite.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

namespace dialogs = kavo::core::file_dialogs;

constexpr const char* xdotool = "/usr/bin/xdotool";

// Waits for the dialog window, gives it the focus, then sends the keys; sends the closing key again
// while the dialog stays open, should another window have taken the focus.
void drive_dialog(const std::string& title, const std::string& typed, const std::string& key,
                  const std::atomic<bool>& done) {
  // xdotool takes the name as a regular expression: the anchors demand the whole title, and --sync
  // makes the search wait until such a window is visible.
  const std::string find = std::string(xdotool) + " search --sync --onlyvisible --name '^" + title + "$'";
  // windowactivate needs a window manager; where none runs, windowfocus sets the input focus
  // directly.
  const std::string focus = find + " windowactivate --sync 2>/dev/null || " + find + " windowfocus --sync";
  // A failed ASSERT returns from this function only: the driver thread ends, and the test body
  // goes on.
  ASSERT_EQ(std::system(focus.c_str()), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the chooser fills its list first
  if (!typed.empty()) {
    // The text stands between single quotes for the shell, so `typed` must not hold one itself.
    ASSERT_EQ(std::system((std::string(xdotool) + " type --delay 30 '" + typed + "'").c_str()), 0);
  }
  for (int attempt = 0; attempt < 4 && !done; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The first attempt relies on the focus given above. Later ones take it again, and a failed
    // focus uses up the attempt without sending the key to some other window.
    if (attempt > 0 && std::system((focus + " >/dev/null 2>&1").c_str()) != 0) continue;
    ASSERT_EQ(std::system((std::string(xdotool) + " key " + key).c_str()), 0);
    // Returns as soon as the dialog ends; only after five seconds without that is the key sent
    // again.
    kavo::test::wait_until([&] { return done.load(); }, std::chrono::seconds(5));
  }
}

// The test's main loop: serves the main-thread queue (where the dialog runs) until `done`.
void serve_main_thread(const std::atomic<bool>& done) {
  // Ends the loop even if `done` is never set. It leaves room for the driver's four attempts, each
  // of which waits up to about 5.3 seconds, some 21 in all.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done && std::chrono::steady_clock::now() < limit) {
    kavo::core::utils::drain_main_thread_queue();
    dialogs::process_panel_events();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool have_display_and_xdotool() { return std::getenv("DISPLAY") != nullptr && access(xdotool, X_OK) == 0; }

class gtk_file_dialog : public ::testing::Test {
 protected:
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before a chooser lists the folder.
  void SetUp() override { std::ofstream(folder_.file("look.CUBE")) << "LUT_3D_SIZE 2\n"; }
  const kavo::test::temp_dir folder_;
};

TEST_F(gtk_file_dialog, a_worker_s_open_gets_the_typed_file_or_nothing_after_escape) {
  KAVO_REQUIRE_PREREQUISITE(have_display_and_xdotool(), "an X display and xdotool",
                            "run under scripts/with_xvfb.sh; scripts/setup.sh installs xdotool");
  struct drive_case {
    const char* keys;
    const char* typed;
    bool chosen;
  };
  // One case accepts a typed name and the other cancels, and both go through the same dispatch
  // from the worker.
  for (const drive_case& c : {drive_case{"Return", "look.CUBE", true}, drive_case{"Escape", "", false}}) {
    SCOPED_TRACE(c.keys);
    std::atomic<bool> done{false};
    bool result = false;
    // A marker value: a cancelled dialog must leave the caller's path as it was.
    kavo::fbstring path = "unchanged";
    testing::internal::CaptureStderr();
    // The call blocks the worker until the main thread has run the dialog, so this thread has to
    // serve the queue before it joins.
    std::thread worker([&] {
      result = dialogs::open("cube,icc", path, folder_.path(), nullptr);
      // Set last, since it ends both the main loop and the driver's retries; `result` and `path`
      // are plain variables, read only after the join.
      done = true;
    });
    std::thread driver([&] { drive_dialog("Open File", c.typed, c.keys, done); });
    serve_main_thread(done);
    worker.join();
    driver.join();
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.chosen) << diagnostics;
    EXPECT_EQ(path, c.chosen ? folder_.file("look.CUBE") : "unchanged") << diagnostics;
    EXPECT_NE(diagnostics.find("[NFD][gtk] dispatching operation to main thread"), std::string::npos) << diagnostics;
    EXPECT_NE(diagnostics.find("[NFD][gtk] operation finished on main thread with result="), std::string::npos);
  }
}

TEST_F(gtk_file_dialog, a_main_thread_open_runs_in_place_without_dispatch_lines) {
  KAVO_REQUIRE_PREREQUISITE(have_display_and_xdotool(), "an X display and xdotool",
                            "run under scripts/with_xvfb.sh; scripts/setup.sh installs xdotool");
  kavo::fbstring path = "unchanged";
  std::atomic<bool> done{false};
  testing::internal::CaptureStderr();
  // Started before the dialog, because the open below holds this thread until the driver's Escape
  // closes the chooser.
  std::thread driver([&] { drive_dialog("Open File", "", "Escape", done); });
  const bool result = dialogs::open("", path, folder_.path(), nullptr);
  // Tells the driver to send no more keys, now that the window they were meant for has closed.
  done = true;
  driver.join();
  const std::string diagnostics = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(result);
  EXPECT_EQ(path, "unchanged");
  EXPECT_EQ(diagnostics.find("dispatching"), std::string::npos) << diagnostics;
  EXPECT_NE(diagnostics.find("[NFD][gtk] open result=CANCEL"), std::string::npos) << diagnostics;
}

// No display is needed: a withdrawn request never reaches GTK.
TEST(gtk_file_dialog_layer, a_worker_s_request_still_queued_when_the_service_ends_is_refused) {
  // `result` starts as true, so the false expected at the end must have been written by the
  // refused call.
  struct worker_state {
    std::atomic<bool> done{false};
    bool result = true;
    kavo::fbstring path = "unchanged";
  };
  auto state = std::make_shared<worker_state>();
  kavo::test::log_capture log;
  testing::internal::CaptureStderr();
  std::thread worker([state] {
    state->result = dialogs::open("", state->path, "", nullptr);
    state->done = true;
  });
  // The request is queued for the main thread, which does not serve it: the main loop has gone.
  ASSERT_TRUE(kavo::core::utils::wait_for_main_thread_work(std::chrono::seconds(10)));
  // Called only once the request is known to be queued; any earlier, the test could pass without
  // ever withdrawing a waiting request.
  dialogs::end_dialog_service();
  const bool returned = kavo::test::wait_until([&] { return state->done.load(); });
  // The job left behind finds its request withdrawn and starts nothing.
  kavo::core::utils::drain_main_thread_queue();
  // The service is shared by the whole process, so it is started again for the tests that follow.
  dialogs::begin_dialog_service();
  const std::string diagnostics = testing::internal::GetCapturedStderr();
  if (!returned) {
    worker.detach();  // it waits for ever; the state it uses is its own
    FAIL() << "the request still waits for the main thread\n" << diagnostics;
  }
  worker.join();
  EXPECT_FALSE(state->result);
  EXPECT_EQ(state->path, "unchanged");
  EXPECT_NE(diagnostics.find("[NFD][gtk] refused: the main loop ended before it took the operation"),
            std::string::npos)
      << diagnostics;
  // Shows that the drained job did not go on to start the dialog layer.
  EXPECT_EQ(diagnostics.find("NFD_Init thread=main"), std::string::npos) << diagnostics;
  EXPECT_TRUE(log.contains("file_dialogs: the open dialog is refused: no main loop serves dialogs")) << log.text();
}

TEST(gtk_file_dialog_layer, without_a_display_init_reports_that_gtk_failed) {
  const std::string helper = std::filesystem::path(KAVO_NFD_INIT_HELPER).string();
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    // Changes the child's environment alone; the test process keeps its display for the other
    // tests.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    execl(helper.c_str(), helper.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit skips the exit handlers and buffered output inherited
    // from the test process, and 127 fails the status check below.
    _exit(127);
  }
  // While the parent holds a write end, read never reports the end of the data and the loop below
  // would not finish.
  close(pipe_fds[1]);
  std::string output;
  char buffer[256];
  // The pipe is emptied before waitpid, so the child cannot block on a full pipe while the parent
  // waits for its exit.
  for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof(buffer))) > 0;) output.append(buffer, static_cast<size_t>(got));
  close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_EQ(output, "result=0 error=Failed to initialise GTK.\n");
}

}  // namespace
