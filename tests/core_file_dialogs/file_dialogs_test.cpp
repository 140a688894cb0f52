// The core's file dialogs over a scripted layer: what callers get back, the activity callback around
// overlapping dialogs, the count of open panels, and the extension rule of save dialogs.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/file_dialogs/file_dialogs.h"
#include "tests/core_file_dialogs/scripted_file_dialog.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait_until.h"

namespace {

namespace dialogs = kavo::core::file_dialogs;
namespace scripted = kavo::test::scripted_dialogs;

// Collects the values passed to the modal activity callback for as long as it lives. The callback
// holds a pointer to this object, so the destructor has to clear it; the mutex member also keeps
// the object from being copied. The lock is there because dialogs are opened from several threads.
class activity_record {
 public:
  activity_record() {
    dialogs::set_modal_activity_callback([this](bool active) {
      std::lock_guard lock(lock_);
      calls_.push_back(active);
    });
  }
  ~activity_record() { dialogs::set_modal_activity_callback({}); }
  // Returns a copy made under the lock, so a test can compare it while dialogs are still
  // reporting.
  std::vector<bool> calls() const {
    std::lock_guard lock(lock_);
    return calls_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<bool> calls_;
};

class file_dialogs : public ::testing::Test {
 protected:
  // The scripted layer and the default parent are shared by the whole program, so each test starts
  // by clearing what the one before may have left.
  void SetUp() override {
    scripted::reset();
    dialogs::set_default_parent_handle(nullptr);
  }
  void TearDown() override {
    // Lets go of dialogs that a test ended early was still holding.
    scripted::release_dialogs();
    dialogs::set_default_parent_handle(nullptr);
  }
};

TEST_F(file_dialogs, overlapping_modal_dialogs_report_activity_once_each_way) {
  activity_record activity;
  // Held dialogs stay open until released, which lets the test look at the state with both of them
  // on screen.
  scripted::hold_dialogs(true);
  scripted::script({1, "/first.cube"});
  scripted::script({1, "/second.icc"});
  kavo::fbstring first, second;
  std::thread one([&] { dialogs::open("cube,icc", first, "", nullptr); });
  // The second dialog starts only after the first is known to be waiting, so the overlap is
  // certain and does not depend on thread timing.
  ASSERT_TRUE(kavo::test::wait_until([] { return scripted::dialogs_waiting() == 1; }));
  std::thread two([&] { dialogs::open("cube,icc", second, "", nullptr); });
  ASSERT_TRUE(kavo::test::wait_until([] { return scripted::dialogs_waiting() == 2; }));
  // The second dialog adds no call of its own: activity is reported when the first opens and again
  // when the last closes.
  EXPECT_EQ(activity.calls(), std::vector<bool>{true});
  EXPECT_TRUE(dialogs::is_any_dialog_open());
  scripted::release_dialogs();
  one.join();
  two.join();
  EXPECT_EQ(activity.calls(), (std::vector<bool>{true, false}));
  EXPECT_FALSE(dialogs::is_any_dialog_open());
  std::vector<kavo::fbstring> chosen{first, second};
  // Sorted because it does not matter which thread received which scripted answer.
  std::sort(chosen.begin(), chosen.end());
  EXPECT_EQ(chosen, (std::vector<kavo::fbstring>{"/first.cube", "/second.icc"}));
  // Each dialog initialises and quits the layer for itself, even while another one is open.
  EXPECT_EQ(scripted::init_calls(), 2);
  EXPECT_EQ(scripted::quit_calls(), 2);
}

TEST_F(file_dialogs, a_non_modal_panel_counts_as_open_without_the_modal_callback) {
  activity_record activity;
  std::vector<std::pair<bool, std::string>> results;
  const auto record = [&](bool chosen, const kavo::fbstring& path) { results.emplace_back(chosen, path); };
  // Returns while the panel is still open; the result reaches the callback when the test ends the
  // panel below.
  dialogs::open_async("cube", "", record, nullptr);
  ASSERT_TRUE(scripted::panel_open());
  EXPECT_TRUE(dialogs::is_any_dialog_open());
  scripted::end_panel(true, "/looks/a.cube");
  EXPECT_FALSE(dialogs::is_any_dialog_open());

  dialogs::save_async("cube", "", record, nullptr);
  EXPECT_TRUE(dialogs::is_any_dialog_open());
  scripted::end_panel(false, "");
  EXPECT_FALSE(dialogs::is_any_dialog_open());

  // A cancelled panel still calls back, with false and an empty path, so a caller gets one answer
  // for each request.
  EXPECT_EQ(results, (std::vector<std::pair<bool, std::string>>{{true, "/looks/a.cube"}, {false, ""}}));
  EXPECT_TRUE(activity.calls().empty());
}

TEST_F(file_dialogs, a_dialog_that_does_not_choose_leaves_out_path) {
  for (const int result : {2, 0}) {  // cancelled, error
    SCOPED_TRACE(result);
    scripted::script({result, "/ignored.cube"});
    // Starts with a value of its own, because an empty path could not show whether a refused
    // dialog had cleared it.
    kavo::fbstring path = "/kept.cube";
    EXPECT_FALSE(dialogs::open("cube", path, "", nullptr));
    EXPECT_EQ(path, "/kept.cube");
  }
  scripted::script({1, "/chosen.cube"});
  kavo::fbstring path = "/kept.cube";
  EXPECT_TRUE(dialogs::open("cube", path, "/start", nullptr));
  EXPECT_EQ(path, "/chosen.cube");
  EXPECT_EQ(scripted::last_start_folder(), "/start");
}

TEST_F(file_dialogs, the_owner_is_the_caller_s_window_else_the_default_parent) {
  // Only the addresses of these two matter: they stand for window handles and are compared, never
  // used as windows.
  int default_window = 0, own_window = 0;
  dialogs::set_default_parent_handle(&default_window);
  kavo::fbstring path;
  dialogs::open("", path, "", nullptr);
  EXPECT_EQ(scripted::last_owner(), &default_window);
  dialogs::open("", path, "", &own_window);
  EXPECT_EQ(scripted::last_owner(), &own_window);
  // Takes no window from the caller, so the default parent is its owner.
  dialogs::open_folder(path);
  EXPECT_EQ(scripted::last_owner(), &default_window);
  dialogs::set_default_parent_handle(nullptr);
  dialogs::open("", path, "", nullptr);
  EXPECT_EQ(scripted::last_owner(), nullptr);
}

TEST_F(file_dialogs, a_nested_attempt_is_refused_without_touching_the_layer) {
  activity_record activity;
  const auto attempt = kavo::core::file_dialogs_test_hooks::simulate_nested_windows_dialog_attempt();
  EXPECT_FALSE(attempt.initialised);
  EXPECT_FALSE(attempt.accepted);
  EXPECT_EQ(scripted::init_calls(), 0);
  EXPECT_EQ(scripted::dialog_calls(), 0);
  // The callback saw one pair of calls although the nested attempt was turned away, so the refusal
  // adds no pair of its own.
  EXPECT_EQ(activity.calls(), (std::vector<bool>{true, false}));
}

TEST_F(file_dialogs, without_a_main_loop_to_serve_them_every_modal_dialog_is_refused_at_once) {
  kavo::test::log_capture log;
  // Turns the service off for the whole program. The three results are kept in variables so that
  // it is back on before anything is checked.
  dialogs::end_dialog_service();
  kavo::fbstring path = "/kept.cube";
  const bool opened = dialogs::open("cube", path, "", nullptr);
  const bool saved = dialogs::save("cube", path, "", nullptr);
  const bool picked = dialogs::open_folder(path);
  dialogs::begin_dialog_service();
  EXPECT_FALSE(opened);
  EXPECT_FALSE(saved);
  EXPECT_FALSE(picked);
  EXPECT_EQ(path, "/kept.cube");
  EXPECT_EQ(scripted::init_calls(), 0);
  EXPECT_EQ(scripted::dialog_calls(), 0);
  // Exactly one line for each kind shows that a refusal names the dialog it turned away and is not
  // logged twice.
  for (const char* kind : {"open", "save", "folder"}) {
    EXPECT_EQ(log.count(std::string("file_dialogs: the ") + kind + " dialog is refused: no main loop serves dialogs"), 1u)
        << log.text();
  }
  // Served again, the same request reaches the layer.
  scripted::script({1, "/chosen.cube"});
  // The service can be ended and begun again, and a refusal leaves nothing behind that blocks the
  // next request.
  EXPECT_TRUE(dialogs::open("cube", path, "", nullptr));
  EXPECT_EQ(path, "/chosen.cube");
}

TEST_F(file_dialogs, the_activity_scope_ends_when_its_work_throws) {
  activity_record activity;
  EXPECT_THROW(kavo::core::file_dialogs_test_hooks::with_modal_activity([] { throw std::runtime_error("x"); }),
               std::runtime_error);
  // The closing false arrives although the work threw, so ending the scope must not depend on
  // reaching its last line. Otherwise the program would go on believing a dialog is open.
  EXPECT_EQ(activity.calls(), (std::vector<bool>{true, false}));
  EXPECT_FALSE(dialogs::is_any_dialog_open());
}

TEST_F(file_dialogs, save_appends_the_first_extension_unless_the_name_has_one) {
  struct save_case {
    const char* filter;
    const char* chosen;
    const char* expected;
  };
  // Any extension from the filter counts, in either case, so "x.ICC" stays although "cube" comes
  // first. The match needs the dot and the full extension: "look.cub" and "lookcube" both get
  // ".cube" added. An empty filter has nothing to add.
  const save_case cases[] = {
      {"cube,icc", "/looks/look", "/looks/look.cube"},
      {"cube,icc", "/looks/x.ICC", "/looks/x.ICC"},
      {"cube,icc", "/looks/look.cube", "/looks/look.cube"},
      {"cube,icc", "/looks/look.Cube", "/looks/look.Cube"},
      {"cube", "/looks/look", "/looks/look.cube"},
      {"cube", "/looks/look.cub", "/looks/look.cub.cube"},
      {"cube", "/looks/lookcube", "/looks/lookcube.cube"},
      {"", "/looks/look", "/looks/look"},
  };
  for (const save_case& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " " + c.chosen);
    scripted::script({1, c.chosen});
    kavo::fbstring path;
    // Fatal, because after a refused dialog the path would be empty and the comparison would blame
    // the extension rule.
    ASSERT_TRUE(dialogs::save(c.filter, path, "", nullptr));
    EXPECT_EQ(path, c.expected);
  }
}

}  // namespace
