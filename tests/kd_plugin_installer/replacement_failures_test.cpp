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
#include <algorithm>
#include <filesystem>
#include <future>
#include <thread>

#include "KavoDisplayCommon/plugin_installer/plugin_updater.h"
#include "tests/kd_plugin_installer/bundle_fixture.h"
#include "tests/support/file_contents.h"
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

// Takes the folder's update lock as another update would; the descriptor, or -1.
int hold_update_lock(const installer_folders& f) {
  const int fd = open((f.plugin_dir() + "/.KavoDisplayConnect.ofx.bundle.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0 && flock(fd, LOCK_EX) != 0) {
    close(fd);
    return -1;
  }
  return fd;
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
  const int other = hold_update_lock(f);
  ASSERT_GE(other, 0);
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

// Where the file system cannot swap in one step or rename without replacing (NFS, an old kernel, an
// overlay), the update takes the plain renames of a first install, and so does its undo: a plug-in is
// always left, the new one, or the old one when the rename into place fails.
TEST(plugin_replacement, a_file_system_without_the_swap_still_leaves_a_plugin) {
  struct answer_case {
    const char* name;
    int exchange_error;
    int noreplace_error;  // 0: RENAME_NOREPLACE works
    bool into_place_fails;
    const char* installed;
  };
  const answer_case cases[] = {
      {"no swap (EINVAL)", EINVAL, 0, false, "new"},
      {"no swap, no rename without replacing (NFS)", EINVAL, EINVAL, false, "new"},
      {"no renameat2 (ENOSYS)", ENOSYS, ENOSYS, false, "new"},
      {"flags unsupported (EOPNOTSUPP)", EOPNOTSUPP, EOPNOTSUPP, false, "new"},
      {"swap refused across layers (EXDEV)", EXDEV, 0, false, "new"},
      {"NFS, the rename into place fails", EINVAL, EINVAL, true, "old"},
      {"ENOSYS, the rename into place fails", ENOSYS, ENOSYS, true, "old"},
  };
  for (const answer_case& c : cases) {
    SCOPED_TRACE(c.name);
    installer_folders f;
    make_bundle(f.source_bundle(), "new");
    make_bundle(f.destination(), "old");
    plugin_install_options options = f.in_process();
    options.before_step = [&](replace_step step) {
      if (step == replace_step::exchange) return c.exchange_error;
      if (step == replace_step::rename_noreplace) return c.noreplace_error;
      return step == replace_step::move_into_place && c.into_place_fails ? EIO : 0;
    };
    kavo::test::log_capture log;
    bool changed = false;
    EXPECT_EQ(PluginUpdater::update(f.source_folder(), false, changed, options), c.into_place_fails ? 2 : 0);
    EXPECT_EQ(kavo::test::file_contents(f.destination() + "/" + PluginUpdater::BinaryPath), c.installed) << log.text();
    EXPECT_TRUE(only_bundle_and_lock(f.plugin_dir(), true)) << ::testing::PrintToString(folder_names(f.plugin_dir()));
  }
}

// An update killed while it copied leaves its copy beside the bundle; the next replacement removes every
// folder of that naming under the lock (no update's copy is in progress then) and nothing else.
TEST(plugin_replacement, copies_that_killed_updates_left_are_removed_by_the_next) {
  installer_folders f;
  make_bundle(f.source_bundle(), "new");
  make_bundle(f.destination(), "old");
  const std::string dir = f.plugin_dir() + "/";
  make_bundle(dir + ".KavoDisplayConnect.ofx.bundle.Ab3dE9", "killed mid-copy");
  stdfs::create_directories(dir + ".KavoDisplayConnect.ofx.bundle.zzzzzz");
  const std::string outside = f.dir.path() + "/outside";
  make_bundle(outside, "not the installer's");
  const std::string outside_before = tree_text(outside);
  const std::vector<std::string> kept = {".KavoDisplayConnect.ofx.bundle.0utside", ".KavoDisplayConnect.ofx.bundle.a-b-c-",
                                         ".KavoDisplayConnect.ofx.bundle.notours", "KavoDisplayConnect.ofx.bundle.Ab3dE9"};
  stdfs::create_directory_symlink(outside, dir + kept[0]);
  for (size_t i = 1; i < kept.size(); ++i) stdfs::create_directories(dir + kept[i]);
  kavo::test::log_capture log;
  bool changed = false;
  EXPECT_EQ(PluginUpdater::update(f.source_folder(), false, changed, f.in_process()), 0);
  std::vector<std::string> expected = kept;
  expected.push_back(".KavoDisplayConnect.ofx.bundle.lock");
  expected.push_back(PluginUpdater::OfxFilename);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder_names(f.plugin_dir()), expected);
  EXPECT_EQ(tree_text(outside), outside_before);
  EXPECT_TRUE(log.contains("Removed the copy an interrupted update left at " + dir + ".KavoDisplayConnect.ofx.bundle.Ab3dE9"))
      << log.text();
}

// An update waits for another's lock only so long, saying so, and then fails leaving the folder as it was.
TEST(plugin_replacement, an_update_gives_up_on_a_lock_held_too_long) {
  installer_folders f;
  make_bundle(f.source_bundle(), "new");
  make_bundle(f.destination(), "old");
  const std::string old_tree = tree_text(f.destination());
  const int other = hold_update_lock(f);
  ASSERT_GE(other, 0);
  plugin_install_options options = f.in_process();
  options.lock_wait = std::chrono::milliseconds(300);
  kavo::test::log_capture log;
  std::promise<int> result;
  std::future<int> ended = result.get_future();
  std::thread update([&] {
    bool changed = false;
    result.set_value(PluginUpdater::update(f.source_folder(), false, changed, options));
  });
  const bool gave_up = ended.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  close(other);  // lets an update that never gives up end
  update.join();
  EXPECT_TRUE(gave_up) << "the update waited for the lock for good";
  EXPECT_EQ(ended.get(), 2);
  EXPECT_EQ(tree_text(f.destination()), old_tree);
  EXPECT_TRUE(log.contains("Waiting for another update of the plugin in " + f.plugin_dir())) << log.text();
  EXPECT_TRUE(log.contains("Gave up waiting for the update lock in " + f.plugin_dir())) << log.text();
}

}  // namespace
}  // namespace kd::test
