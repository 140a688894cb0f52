// When the installer replaces the installed bundle: whenever the two trees differ in any byte, name or
// type, or on a reinstall; never when the source is not a valid bundle given by an absolute folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "KavoDisplayCommon/plugin_installer/plugin_updater.h"
#include "tests/kd_plugin_installer/bundle_fixture.h"
#include "tests/support/log_capture.h"

namespace kd::test {
namespace {

namespace stdfs = std::filesystem;

// Uses lstat so that a link standing at the path is judged itself, not its target. A failed lstat
// gives 0, so a bundle that vanished also counts as a different inode from the one recorded
// before.
ino_t inode_of(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Each case first installs into an empty folder, then alters one tree and updates again; the
// second call's decision is what is tested, through its changed flag, the inode and the resulting
// tree.
TEST(plugin_update_decision, replaces_exactly_when_the_trees_differ_or_on_reinstall) {
  struct decision_case {
    const char* name;
    std::function<void(const installer_folders&)> change;  // applied to the installed copy
    bool force;
    bool replaced;
  };
  const auto installed = [](const installer_folders& f) { return f.destination(); };
  const decision_case cases[] = {
      {"identical trees", [](const installer_folders&) {}, false, false},
      {"one differing byte", [&](const installer_folders& f) { write_file(installed(f) + "/" + PluginUpdater::BinaryPath, "binary v2"); }, false, true},
      {"an extra file installed", [&](const installer_folders& f) { write_file(installed(f) + "/Contents/extra", "x"); }, false, true},
      {"an extra file in the source", [](const installer_folders& f) { write_file(f.source_bundle() + "/Contents/extra", "x"); }, false, true},
      {"a file replaced by a link",
       [&](const installer_folders& f) {
         // The old file has to go first, since create_symlink fails on a name that exists. The
         // link's target need not exist: a change of type alone must count as a difference.
         const std::string version = installed(f) + "/" + PluginUpdater::VersionPath;
         stdfs::remove(version);
         stdfs::create_symlink("current", version);
       },
       false, true},
      {"reinstall of identical trees", [](const installer_folders&) {}, true, true},
  };
  for (const decision_case& c : cases) {
    SCOPED_TRACE(c.name);
    installer_folders f;
    make_bundle(f.source_bundle());
    bool changed = false;
    ASSERT_EQ(PluginUpdater::update(f.source_folder(), false, changed, f.in_process()), 0);
    ASSERT_TRUE(changed);
    c.change(f);
    // Taken after the case's change and before the second update, so only that update can alter
    // it.
    const ino_t before = inode_of(f.destination());

    // Here changed still holds true from the first install, so the identical case passes only if
    // update itself sets it back to false.
    EXPECT_EQ(PluginUpdater::update(f.source_folder(), c.force, changed, f.in_process()), 0);
    EXPECT_EQ(changed, c.replaced);
    EXPECT_EQ(inode_of(f.destination()) != before, c.replaced) << "a copy was made exactly when replaced";
    EXPECT_EQ(tree_text(f.destination()), tree_text(f.source_bundle()));
    EXPECT_TRUE(only_bundle_and_lock(f.plugin_dir(), true)) << ::testing::PrintToString(folder_names(f.plugin_dir()));
  }
}

// Each invalid source gives 1 and leaves the installed bundle as it was. The empty and the relative
// folder are tried from a working folder that holds a valid bundle of its own: neither may be taken as it.
TEST(plugin_update_decision, an_invalid_source_gives_1_and_touches_nothing) {
  struct source_case {
    const char* name;
    std::function<std::string(const installer_folders&)> source_folder;
    const char* logged;
  };
  const source_case cases[] = {
      {"no bundle in the folder", [](const installer_folders& f) { return f.dir.path() + "/empty"; }, "No plugin bundle to install at"},
      {"no binary at Contents/Linux-x86-64",
       [](const installer_folders& f) {
         // A whole bundle is made and only its binary removed, so the refusal comes from the
         // binary check and not from a missing bundle.
         make_bundle(f.dir.path() + "/no_binary/" + PluginUpdater::OfxFilename);
         stdfs::remove(f.dir.path() + "/no_binary/" + PluginUpdater::OfxFilename + "/" + PluginUpdater::BinaryPath);
         return f.dir.path() + "/no_binary";
       },
       "has no binary at"},
      {"an empty source folder", [](const installer_folders&) { return std::string(); }, "is not an absolute path"},
      {"a relative source folder", [](const installer_folders&) { return std::string("."); }, "is not an absolute path"},
  };
  // The working folder belongs to the whole process, so it is saved here and put back after each
  // update.
  const std::string saved_folder = stdfs::current_path().string();
  for (const source_case& c : cases) {
    SCOPED_TRACE(c.name);
    installer_folders f;
    make_bundle(f.source_bundle(), "valid bundle in the working folder");
    make_bundle(f.destination(), "installed");
    stdfs::create_directories(f.dir.path() + "/empty");
    const std::string folder = c.source_folder(f);
    // Covers the whole plug-in folder, not just the bundle, so a stray copy or a lock file would
    // show up too.
    const std::string before = tree_text(f.plugin_dir());
    stdfs::current_path(f.source_folder());
    kavo::test::log_capture log;
    // Starts as true so that the check below proves a refused update clears it.
    bool changed = true;
    const int result = PluginUpdater::update(folder, false, changed, f.in_process());
    // Restored before the checks and before the fixture ends, so the process is not left standing
    // in a temporary folder and later cases start from the usual place.
    stdfs::current_path(saved_folder);
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(changed);
    EXPECT_EQ(tree_text(f.plugin_dir()), before);
    EXPECT_TRUE(log.contains(c.logged)) << log.text();
    EXPECT_TRUE(log.contains("Not installing the plugin, leaving " + f.destination() + " alone")) << log.text();
  }
}

}  // namespace
}  // namespace kd::test
