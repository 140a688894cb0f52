// A replacement that fails at any step leaves what a host loads as it was: the old bundle byte for byte,
// or nothing when nothing was installed; never a copy, a half bundle or a stray backup. The failures are
// injected, as the tests may run as root, where permissions cannot make a step fail.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "KavoDisplayCommon/plugin_installer/plugin_updater.h"
#include "tests/kd_plugin_installer/bundle_fixture.h"
#include "tests/support/log_capture.h"

namespace kd::test {
namespace {

namespace stdfs = std::filesystem;

// Fails `step` with `error`; and, since the file systems here can all swap, can refuse the swap as one
// that cannot (EINVAL), which sends the replacement down the two-rename road.
std::function<int(replace_step)> failing(replace_step step, int error, bool no_swap = false) {
  return [=](replace_step now) {
    if (no_swap && now == replace_step::exchange) return EINVAL;
    return now == step ? error : 0;
  };
}

TEST(plugin_replacement, a_failed_step_leaves_the_installed_bundle_as_it_was) {
  struct failure_case {
    const char* name;
    bool installed_before;
    replace_step step;
    bool no_swap;
    const char* logged;
  };
  const failure_case cases[] = {
      {"failing copy", true, replace_step::copy, false, "Could not copy"},
      {"failing copy of a first install", false, replace_step::copy, false, "Could not copy"},
      {"copy that does not match", true, replace_step::compare, false, "Plugin copy does not match"},
      {"failing swap", true, replace_step::exchange, false, "Could not swap the copy into place"},
      {"failing rename of a first install", false, replace_step::move_into_place, false, "Could not move the copy into place"},
      {"failing move aside", true, replace_step::move_aside, true, "leaving the installed plugin alone"},
      {"failing second rename", true, replace_step::move_into_place, true, "Restored the previously installed plugin"},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.name);
    installer_folders f;
    make_bundle(f.source_bundle(), "new binary");
    if (c.installed_before) make_bundle(f.destination(), "old binary");
    const std::string before = tree_text(f.destination());
    plugin_install_options options = f.in_process();
    options.before_step = failing(c.step, EIO, c.no_swap);
    kavo::test::log_capture log;
    bool changed = true;
    EXPECT_EQ(PluginUpdater::update(f.source_folder(), false, changed, options), 2);
    EXPECT_FALSE(changed);
    EXPECT_EQ(tree_text(f.destination()), before);
    EXPECT_TRUE(only_bundle_and_lock(f.plugin_dir(), c.installed_before))
        << ::testing::PrintToString(folder_names(f.plugin_dir()));
    EXPECT_TRUE(log.contains(c.logged)) << log.text();
    EXPECT_FALSE(log.contains("retrying with admin rights")) << "an I/O error is no question of rights";
  }
}

TEST(plugin_replacement, a_stale_backup_is_removed_first_and_one_left_over_goes_next_time) {
  installer_folders f;
  make_bundle(f.source_bundle(), "new");
  make_bundle(f.destination(), "old");
  const std::string backup = f.plugin_dir() + "/" + PluginUpdater::OfxFilenameBak;
  make_bundle(backup, "stale");
  plugin_install_options options = f.in_process();
  bool backup_gone_before_copy = false;
  options.before_step = [&](replace_step step) {
    if (step == replace_step::copy) backup_gone_before_copy = !stdfs::exists(stdfs::symlink_status(backup));
    return step == replace_step::remove_backup ? EIO : 0;  // this update's own backup stays behind
  };
  kavo::test::log_capture log;
  bool changed = false;
  EXPECT_EQ(PluginUpdater::update(f.source_folder(), false, changed, options), 0);
  EXPECT_TRUE(changed);
  EXPECT_TRUE(backup_gone_before_copy);
  EXPECT_TRUE(log.contains("Plugin installed, but the backup " + backup + " could not be removed")) << log.text();
  EXPECT_NE(tree_text(backup).find("file old"), std::string::npos) << "the old bundle waits under the backup name";

  EXPECT_EQ(PluginUpdater::reinstall(f.source_folder(), changed, f.in_process()), 0);
  EXPECT_TRUE(only_bundle_and_lock(f.plugin_dir(), true)) << ::testing::PrintToString(folder_names(f.plugin_dir()));
  EXPECT_EQ(tree_text(f.destination()), tree_text(f.source_bundle()));
}

// A host scanning the folder during an update always finds a bundle under the name: the copy and the
// installed bundle swap in one step.
TEST(plugin_replacement, the_installed_bundle_is_never_missing_during_a_replacement) {
  installer_folders f;
  make_bundle(f.source_bundle(), "new");
  make_bundle(f.destination(), "old");
  plugin_install_options options = f.in_process();
  std::vector<std::string> steps_without_bundle;
  options.before_step = [&](replace_step step) {
    if (!stdfs::exists(stdfs::symlink_status(f.destination())))
      steps_without_bundle.push_back(std::to_string(static_cast<int>(step)));
    return 0;
  };
  bool changed = false;
  ASSERT_EQ(PluginUpdater::update(f.source_folder(), false, changed, options), 0);
  EXPECT_TRUE(steps_without_bundle.empty()) << ::testing::PrintToString(steps_without_bundle);
  EXPECT_EQ(tree_text(f.destination()), tree_text(f.source_bundle()));
  EXPECT_TRUE(only_bundle_and_lock(f.plugin_dir(), true)) << ::testing::PrintToString(folder_names(f.plugin_dir()));
}

// Two updates at once (two starts, a start and a reinstall) take turns on the folder's lock.
TEST(plugin_replacement, an_update_waits_while_another_holds_the_folder) {
  installer_folders f;
  make_bundle(f.source_bundle(), "new");
  make_bundle(f.destination(), "old");
  const std::string old_tree = tree_text(f.destination());
  const int other = open((f.plugin_dir() + "/.KavoDisplayConnect.ofx.bundle.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  std::atomic<bool> done = false;
  int result = -1;
  std::thread update([&] {
    bool changed = false;
    result = PluginUpdater::update(f.source_folder(), false, changed, f.in_process());
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(done);
  EXPECT_EQ(tree_text(f.destination()), old_tree);
  close(other);
  update.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(tree_text(f.destination()), tree_text(f.source_bundle()));
}

}  // namespace
}  // namespace kd::test
