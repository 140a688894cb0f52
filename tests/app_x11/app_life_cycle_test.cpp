// The application's life under the shell, with a real window: on_entry, init, shutdown and on_exit
// run once each and in order, whatever closes the main window; a launch that finds a live instance
// hands its request over and never starts one of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "color/icc/icc_reader.h"
#include "core/log/logger.h"
#include "system/app/app.h"
#include "system/app_linux_gl/run/open_request_listener.h"
#include "system/app_linux_gl/run/open_request_message.h"
#include "system/app_linux_gl/run/service_socket.h"
#include "system/app_linux_gl/shell_state.h"
#include "tests/support/file_contents.h"
#include "tests/support/log_capture.h"
#include "tests/support/prerequisite.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11_window_requests.h"

namespace {

// Drives kavo::app::run with recording_app, which notes each life-cycle call in a list that the
// tests compare with full_life. run returns only once the application has ended, so a test sets
// its hooks first and lets one of them, or a thread started by one, bring the end. The
// app_life_cycle fixture points XDG_RUNTIME_DIR at a folder of the test's own, so the service
// socket there meets no other instance. The later tests play the other party at that socket, as a
// live instance or as new launches.
const std::vector<std::string> full_life = {"on_entry", "init", "shutdown", "on_exit"};
// Must be the name run itself checks in under: the tests hold or call this socket to meet the run,
// and under another name the two sides would miss each other.
constexpr const char* service_name = "com.quorvel.KavoScopium.lptunnel";

// Each recorded call is noted before its hook or throw_if, so a call that throws still counts in
// calls. draw is left out of calls because the number of frames varies from run to run.
class recording_app final : public kavo::app {
 public:
  bool entry_result = true;
  std::function<void(recording_app&)> on_init;
  std::vector<std::string> calls;
  bool window_seen = false;

  bool on_entry() override {
    calls.push_back("on_entry");
    return entry_result;
  }
  bool init() override {
    calls.push_back("init");
    window_seen = get_window_handle() != nullptr;
    if (on_init) on_init(*this);
    throw_if("init");
    return true;
  }
  void draw() override {
    // The hook runs first, so a draw that is to throw has already asked to quit.
    if (on_draw) on_draw(*this);
    throw_if("draw");
  }
  std::function<void(recording_app&)> on_draw;
  void shutdown() override {
    kavo::core::log()->info("recording_app: shutdown");
    calls.push_back("shutdown");
    throw_if("shutdown");
  }
  void on_exit() override {
    calls.push_back("on_exit");
    throw_if("on_exit");
  }
  void on_open_urls(kavo::fbvector<kavo::fbstring> urls) override {
    opened.emplace_back(urls.begin(), urls.end());
    url_params.push_back(get_app_url_args());
    if (on_urls) on_urls(*this);
  }
  std::vector<std::vector<std::string>> opened;
  std::vector<std::string> url_params;  // get_app_url_args during each on_open_urls
  std::function<void(recording_app&)> on_urls;
  std::string throw_in;  // the call that throws, each time it is made

 private:
  // throw_in is compared with the call's exact name; left empty it matches none of them and
  // nothing throws.
  void throw_if(const char* call) const {
    if (throw_in == call) throw std::runtime_error(std::string(call) + " failed on purpose");
  }
};

// A part found nowhere gives lines.size(), one past the last index, so EXPECT_LT on a missing
// signal line fails rather than passing by chance.
size_t line_index(const std::vector<std::string>& lines, const std::string& part) {
  const auto found = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.find(part) != std::string::npos; });
  return static_cast<size_t>(found - lines.begin());
}

class app_life_cycle : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied at once, since setenv may invalidate the pointer getenv returned. An unset variable
    // leaves the optional empty, which lets TearDown tell unset from set to an empty text.
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_runtime_ = old;
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved_runtime_) setenv("XDG_RUNTIME_DIR", saved_runtime_->c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
  }

  static kavo::app_settings settings() {
    kavo::app_settings s;
    s.title = "life cycle";
    s.width = 320;
    s.height = 180;
    return s;
  }

 private:
  kavo::test::temp_dir runtime_;
  std::optional<std::string> saved_runtime_;
};

// Each case starts its own way of closing from init and goes through a full run with a new
// application, so the loop also shows that one run can follow another in the same process.
TEST_F(app_life_cycle, every_way_of_closing_runs_the_whole_life_once) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  struct close_case {
    const char* name;
    std::function<void(recording_app&)> close;
    const char* first_line;  // logged before the shutdown, or null
  };
  std::thread closer;
  const close_case cases[] = {
      {"window closed",
       [&](recording_app& app) {
         // The window id is read here and passed by value, so the thread never touches the
         // application or its handle, which is null after the run.
         const auto window = static_cast<kavo::color::x11_window_ref*>(app.get_window_handle())->window;
         closer = std::thread([window] {
           std::this_thread::sleep_for(std::chrono::milliseconds(200));
           kavo::test::send_close_request(window);
         });
       },
       nullptr},
      {"quit", [](recording_app& app) { app.quit(); }, nullptr},
      {"SIGTERM", [](recording_app&) { raise(SIGTERM); }, "Received SIGTERM, gracefully shutting down..."},
      {"SIGINT", [](recording_app&) { raise(SIGINT); }, "Received SIGINT, gracefully shutting down..."},
  };
  for (const close_case& c : cases) {
    SCOPED_TRACE(c.name);
    kavo::test::log_capture log;
    recording_app app;
    app.on_init = c.close;
    kavo::app::run(app, settings());
    if (closer.joinable()) closer.join();
    EXPECT_EQ(app.calls, full_life);
    EXPECT_TRUE(app.window_seen);
    EXPECT_EQ(app.get_window_handle(), nullptr) << "the window is gone after run";
    if (c.first_line != nullptr) {
      const auto lines = log.lines();
      EXPECT_LT(line_index(lines, c.first_line), line_index(lines, "recording_app: shutdown")) << log.text();
    }
  }
}

TEST_F(app_life_cycle, an_exception_leaving_run_takes_the_run_s_logger_and_application_with_it) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  ASSERT_FALSE(kavo::core::is_logger_started()) << "this test needs the run's own logger";
  const kavo::test::temp_dir folder;
  const std::string log_path = folder.file("run.log");
  kavo::app_settings with_log = settings();
  with_log.log_path = log_path.c_str();
  {
    recording_app app;
    app.on_draw = [](recording_app&) { throw std::runtime_error("draw failed on purpose"); };
    EXPECT_THROW(kavo::app::run(app, with_log), std::runtime_error);
    // draw threw, yet shutdown and on_exit are in the list: run finishes the life before it lets
    // the exception out.
    EXPECT_EQ(app.calls, full_life);
    // Checked while app is still alive: run itself must clear the pointer on its way out, without
    // help from the application's destructor.
    EXPECT_EQ(kavo::shell::g_shell.main_thread.g_application, nullptr) << "the shell still points at the application";
    EXPECT_FALSE(kavo::core::is_logger_started()) << "run stops the logger it started on this way out too";
  }
  EXPECT_NE(kavo::test::file_contents(log_path).find("Caught std::exception: draw failed on purpose"),
            std::string::npos);
  // The next run starts afresh, with its own logger.
  recording_app next;
  next.on_init = [](recording_app& a) { a.quit(); };
  kavo::app::run(next, with_log);
  EXPECT_EQ(next.calls, full_life);
  EXPECT_FALSE(kavo::core::is_logger_started());
}

// A throw from init still expects shutdown and on_exit, and a throw from shutdown still expects
// on_exit. The list must hold each name once, so no call may be repeated on the way out. on_entry
// is not among the calls tried.
TEST_F(app_life_cycle, an_exception_from_any_call_of_the_application_still_runs_the_whole_life_once) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  for (const char* call : {"init", "draw", "shutdown", "on_exit"}) {
    SCOPED_TRACE(call);
    recording_app app;
    app.throw_in = call;
    // Ends the run once a frame has been drawn, for the calls that come after.
    app.on_draw = [](recording_app& a) { a.quit(); };
    EXPECT_THROW(kavo::app::run(app, settings()), std::runtime_error);
    EXPECT_EQ(app.calls, full_life);
    EXPECT_EQ(app.get_window_handle(), nullptr) << "the window is gone after run";
  }
}

TEST_F(app_life_cycle, on_entry_false_ends_before_any_window) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  recording_app app;
  app.entry_result = false;
  kavo::app::run(app, settings());
  EXPECT_EQ(app.calls, std::vector<std::string>{"on_entry"});
}

// Launches that do not reach an answering instance run as before: the log says why.
TEST_F(app_life_cycle, a_second_instance_logs_the_check_in_failure_and_still_starts) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  struct failure_case {
    const char* name;
    std::function<void(kavo::shell::service_socket&)> prepare;
    const char* reason;
  };
  // A copy, because one case unsets the variable and the loop sets it back from here after each
  // run.
  const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
  const failure_case cases[] = {
      {"a holder that does not answer",
       [](kavo::shell::service_socket& holder) {
         kavo::fbstring error;
         ASSERT_EQ(kavo::shell::check_in_service_socket(service_name, "", holder, error),
                   kavo::shell::check_in_result::checked_in)
             << error;
       },
       "(nobody answering)"},
      {"no runtime folder", [](kavo::shell::service_socket&) { unsetenv("XDG_RUNTIME_DIR"); }, "(no runtime folder)"},
      {"a file where the folder goes",
       [&](kavo::shell::service_socket&) { std::ofstream(runtime + "/kavodisplay") << "not a folder"; },
       "(the folder is not ours)"},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before left, a socket or the plain file in the folder's place; a path
    // that does not exist is no error to remove_all.
    std::filesystem::remove_all(runtime + "/kavodisplay");
    kavo::shell::service_socket holder;
    c.prepare(holder);
    kavo::test::log_capture log;
    recording_app app;
    app.on_init = [](recording_app& a) { a.quit(); };
    kavo::app::run(app, settings());
    kavo::shell::check_out_service_socket(holder);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    EXPECT_TRUE(log.contains("Failed to check in the service socket: ")) << log.text();
    EXPECT_TRUE(log.contains(c.reason)) << log.text();
    EXPECT_EQ(app.calls, full_life);
  }
}

// Needs no X display, since the launch ends before any window is made. The test itself is the live
// instance: it checks in the socket, then serves it with a listener.
TEST_F(app_life_cycle, a_launch_that_reaches_a_live_instance_hands_it_over_and_never_starts) {
  kavo::shell::service_socket instance;
  kavo::fbstring error;
  ASSERT_EQ(kavo::shell::check_in_service_socket(service_name, "", instance, error),
            kavo::shell::check_in_result::checked_in);
  std::mutex lock;
  std::vector<std::vector<std::string>> handed_over;
  {
    // The lock guards handed_over between this callback and the polling below. The inner scope
    // ends the listener before its socket is checked out and before handed_over is read without
    // the lock.
    kavo::shell::open_request_listener listener(instance.fd, [&](kavo::fbvector<kavo::fbstring> urls) {
      std::lock_guard guard(lock);
      handed_over.emplace_back(urls.begin(), urls.end());
    });
    kavo::test::log_capture log;
    recording_app app;
    kavo::app::run(app, settings());
    EXPECT_TRUE(app.calls.empty()) << "no on_entry, no window";
    EXPECT_TRUE(log.contains("another instance is running; 0 URL(s) handed to it, this launch ends")) << log.text();
    EXPECT_TRUE(kavo::test::wait_until([&] {
      std::lock_guard guard(lock);
      return !handed_over.empty();
    }));
  }
  kavo::shell::check_out_service_socket(instance);
  // The test program's arguments hold no URL: a request to raise the window only.
  EXPECT_EQ(handed_over, std::vector<std::vector<std::string>>{{}});
}

TEST_F(app_life_cycle, the_instance_hands_later_launches_urls_to_the_application_in_order) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  std::thread launches;
  std::vector<kavo::shell::check_in_result> results;
  recording_app app;
  // The launches start from init because the run holds the socket by then; any earlier, a launch
  // could take the name itself and get checked_in instead of forwarded.
  app.on_init = [&](recording_app&) {
    launches = std::thread([&] {
      for (const std::vector<kavo::fbstring>& urls :
           {std::vector<kavo::fbstring>{"kavodisplay://a", "kavodisplay://b"}, std::vector<kavo::fbstring>{},
            std::vector<kavo::fbstring>{"kavodisplay://c"}}) {
        kavo::fbvector<kavo::fbstring> dropped;
        kavo::shell::service_socket unused;
        kavo::fbstring error;
        results.push_back(kavo::shell::check_in_service_socket(
            service_name, kavo::shell::encode_open_request({urls.begin(), urls.end()}, dropped), unused, error));
      }
    });
  };
  app.on_urls = [](recording_app& a) {
    // Only two of the three requests carry URLs, and the empty one never reaches on_open_urls, so
    // the second entry is the last to come.
    if (a.opened.size() == 2) a.quit();
  };
  kavo::app::run(app, settings());
  launches.join();
  EXPECT_EQ(results, std::vector<kavo::shell::check_in_result>(3, kavo::shell::check_in_result::forwarded));
  // The request without URLs only raises the window.
  const std::vector<std::vector<std::string>> expected = {{"kavodisplay://a", "kavodisplay://b"}, {"kavodisplay://c"}};
  EXPECT_EQ(app.opened, expected);
  // get_app_url_args gives the last URL of the request being handed over: a and b give b, then c
  // gives c.
  EXPECT_EQ(app.url_params, (std::vector<std::string>{"kavodisplay://b", "kavodisplay://c"}));
  EXPECT_EQ(app.calls, full_life);
}

// A forwarded URL is the launching user's text, logged as the instance takes it: a line break in it is
// an escape on the instance's line, never a line of its own.
TEST_F(app_life_cycle, a_forwarded_url_with_a_line_break_cannot_forge_a_log_line) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  const kavo::fbstring forged = "kavodisplay://a\n[2026-12-17 10:00:00.000] [info] Plugin installed";
  std::thread launch;
  kavo::test::log_capture log;
  recording_app app;
  app.on_init = [&](recording_app&) {
    launch = std::thread([&] {
      kavo::fbvector<kavo::fbstring> dropped;
      kavo::shell::service_socket unused;
      kavo::fbstring error;
      kavo::shell::check_in_service_socket(service_name, kavo::shell::encode_open_request({forged}, dropped), unused,
                                           error);
    });
  };
  app.on_urls = [](recording_app& a) { a.quit(); };
  kavo::app::run(app, settings());
  launch.join();
  ASSERT_EQ(app.opened, (std::vector<std::vector<std::string>>{{std::string(forged)}})) << "the URL itself reaches the application";
  // In this literal the doubled backslash and the n are two characters of text, where forged has
  // one real line break: the log's copy is escaped, while the check above expects the
  // application's copy unchanged.
  EXPECT_TRUE(log.contains("open_urls: kavodisplay://a\\n[2026-12-17 10:00:00.000] [info] Plugin installed")) << log.text();
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find('\n'), std::string::npos) << line;
}

}  // namespace
