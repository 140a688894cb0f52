// What a replacement refuses or makes safe: a link at the destination is replaced, never written
// through; as root, a plug-in folder someone else controls is refused, the installed bundle is root's
// with plain modes, a source holding a device, FIFO or socket is refused, and the helper reads the source
// with the calling user's rights.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "KavoDisplayCommon/plugin_installer/bundle_compare.h"
#include "KavoDisplayCommon/plugin_installer/plugin_updater.h"
#include "tests/kd_plugin_installer/bundle_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/prerequisite.h"

namespace kd::test {
namespace {

namespace stdfs = std::filesystem;

constexpr uid_t nobody = 65534;

#define KAVO_REQUIRE_ROOT() KAVO_REQUIRE_PREREQUISITE(geteuid() == 0, "root", "run the tests as root (CI does)")

plugin_install_options as_root_in(const installer_folders& f) {
  plugin_install_options options;
  options.plugin_dir = f.plugin_dir();
  options.pkexec = f.dir.path() + "/no-pkexec-here";
  options.helper = f.dir.path() + "/no-helper-here";
  return options;
}

struct stat status_of(const std::string& path) {
  struct stat status {};
  lstat(path.c_str(), &status);
  return status;
}

TEST(plugin_hostile_folders, a_link_at_the_destination_is_replaced_and_its_target_untouched) {
  installer_folders f;
  make_bundle(f.source_bundle());
  const std::string outside = f.dir.path() + "/outside";
  make_bundle(outside, "someone else's");
  const std::string outside_before = tree_text(outside);
  stdfs::create_directories(f.plugin_dir());
  stdfs::create_directory_symlink(outside, f.destination());
  bool changed = false;
  // In this process as whoever runs the tests, and as root where the tests run as root.
  EXPECT_EQ(PluginUpdater::update(f.source_folder(), false, changed, f.in_process()), 0);
  EXPECT_TRUE(changed);
  EXPECT_FALSE(stdfs::is_symlink(f.destination()));
  EXPECT_EQ(tree_text(f.destination()), tree_text(f.source_bundle()));
  EXPECT_EQ(tree_text(outside), outside_before);
  EXPECT_TRUE(only_bundle_and_lock(f.plugin_dir(), true)) << ::testing::PrintToString(folder_names(f.plugin_dir()));
}

TEST(plugin_hostile_folders, as_root_a_plugin_folder_others_control_is_refused) {
  KAVO_REQUIRE_ROOT();
  struct folder_case {
    const char* name;
    std::function<void(const installer_folders&)> plant;
    const char* logged;
  };
  const folder_case cases[] = {
      {"a symbolic link",
       [](const installer_folders& f) {
         stdfs::create_directories(f.dir.path() + "/elsewhere");
         stdfs::create_directory_symlink(f.dir.path() + "/elsewhere", f.plugin_dir());
       },
       "is a symbolic link"},
      {"writable by others",
       [](const installer_folders& f) {
         stdfs::create_directories(f.plugin_dir());
         chmod(f.plugin_dir().c_str(), 0777);
       },
       "is writable by others"},
      {"not a folder", [](const installer_folders& f) { write_file(f.plugin_dir(), "a file"); }, "is not a folder"},
  };
  for (const folder_case& c : cases) {
    SCOPED_TRACE(c.name);
    installer_folders f;
    make_bundle(f.source_bundle());
    c.plant(f);
    const std::string before = tree_text(f.dir.path() + "/elsewhere") + tree_text(f.plugin_dir());
    kavo::test::log_capture log;
    bool changed = true;
    EXPECT_EQ(PluginUpdater::update(f.source_folder(), false, changed, as_root_in(f)), 2);
    EXPECT_FALSE(changed);
    EXPECT_EQ(tree_text(f.dir.path() + "/elsewhere") + tree_text(f.plugin_dir()), before);
    EXPECT_TRUE(log.contains(c.logged)) << log.text();
  }
}

TEST(plugin_hostile_folders, as_root_the_installed_bundle_is_roots_with_plain_modes) {
  KAVO_REQUIRE_ROOT();
  installer_folders f;
  make_bundle(f.source_bundle());
  const std::string binary = f.source_bundle() + "/" + PluginUpdater::BinaryPath;
  const std::string version = f.source_bundle() + "/" + PluginUpdater::VersionPath;
  const std::string resources = f.source_bundle() + "/Contents/Resources";
  chmod(binary.c_str(), 04777);
  chmod(version.c_str(), 02666);
  chmod(resources.c_str(), 0777);
  for (const auto& entry : stdfs::recursive_directory_iterator(f.source_bundle()))
    lchown(entry.path().c_str(), nobody, nobody);
  bool changed = false;
  ASSERT_EQ(PluginUpdater::update(f.source_folder(), false, changed, as_root_in(f)), 0);
  struct expected_mode {
    std::string path;
    mode_t mode;  // 0 for a link, whose mode means nothing
  };
  const std::string installed = f.destination();
  const expected_mode expected[] = {{installed, 0755},
                                    {installed + "/Contents", 0755},
                                    {installed + "/Contents/Resources", 0755},
                                    {installed + "/" + PluginUpdater::BinaryPath, 0755},
                                    {installed + "/" + PluginUpdater::VersionPath, 0644},
                                    {installed + "/Contents/Resources/current", 0}};
  for (const expected_mode& e : expected) {
    SCOPED_TRACE(e.path);
    const struct stat status = status_of(e.path);
    EXPECT_EQ(status.st_uid, 0u);
    EXPECT_EQ(status.st_gid, 0u);
    if (e.mode != 0) {
      EXPECT_EQ(status.st_mode & 07777, e.mode);
    }
  }
}

TEST(plugin_hostile_folders, as_root_a_source_with_a_fifo_is_refused_and_nothing_installed) {
  KAVO_REQUIRE_ROOT();
  installer_folders f;
  make_bundle(f.source_bundle());
  ASSERT_EQ(mkfifo((f.source_bundle() + "/Contents/Resources/pipe").c_str(), 0644), 0);
  kavo::test::log_capture log;
  bool changed = true;
  EXPECT_EQ(PluginUpdater::update(f.source_folder(), false, changed, as_root_in(f)), 2);
  EXPECT_EQ(tree_text(f.destination()), "missing");
  EXPECT_TRUE(only_bundle_and_lock(f.plugin_dir(), false)) << ::testing::PrintToString(folder_names(f.plugin_dir()));
  EXPECT_TRUE(log.contains("is a device, FIFO or socket")) << log.text();
}

// The helper's work for a user: what the user may read is installed, what the user may not is refused.
TEST(plugin_hostile_folders, the_helper_reads_the_source_with_the_callers_rights) {
  KAVO_REQUIRE_ROOT();
  struct reader_case {
    const char* name;
    mode_t version_mode;
    int result;
  };
  const reader_case cases[] = {{"readable by the caller", 0644, 0}, {"a file only root may read", 0600, 2}};
  for (const reader_case& c : cases) {
    SCOPED_TRACE(c.name);
    installer_folders f;
    chmod(f.dir.path().c_str(), 0755);  // the caller reaches the source folder
    make_bundle(f.source_bundle());
    chmod((f.source_bundle() + "/" + PluginUpdater::VersionPath).c_str(), c.version_mode);
    source_reader reader;
    kavo::fbstring why;
    ASSERT_TRUE(reader_for_pkexec_uid(std::to_string(nobody).c_str(), reader, why)) << why;
    kavo::test::log_capture log;
    EXPECT_EQ(PluginUpdater::install_for_helper(f.source_bundle(), reader, f.plugin_dir()), c.result);
    EXPECT_EQ(tree_text(f.destination()), c.result == 0 ? tree_text(f.source_bundle()) : "missing") << log.text();
  }
}

// PKEXEC_UID names the caller whose rights read the source; a text that is no uid_t is refused, never cut
// to one (4294967296 would be read as uid 0, root).
TEST(plugin_hostile_folders, a_pkexec_uid_that_is_no_uid_is_refused) {
  struct uid_case {
    const char* text;
    bool taken;
  };
  const uid_case cases[] = {{"0", true},           {"", false},          {"12x", false},
                            {"-1", false},         {"4294967295", false}, {"4294967296", false},
                            {"4294967297", false}, {"18446744073709551616", false}};
  for (const uid_case& c : cases) {
    SCOPED_TRACE(c.text);
    source_reader reader;
    kavo::fbstring why;
    EXPECT_EQ(reader_for_pkexec_uid(c.text, reader, why), c.taken) << why;
    if (!c.taken) {
      EXPECT_FALSE(why.empty());
    }
  }
}

// A link in the bundle may point only at another entry of the bundle. A link that is absolute or climbs
// out of it, installed as root, would let whoever owns its target change what every user's host loads.
TEST(plugin_hostile_folders, a_link_leading_out_of_the_bundle_is_refused) {
  struct link_case {
    const char* name;
    const char* link;  // in the bundle
    const char* target;
    bool installed;
  };
  const link_case cases[] = {
      {"absolute", "Contents/Resources/passwd", "/etc/passwd", false},
      {"climbing out", "Contents/Resources/outside", "../../../outside", false},
      {"out and back in", "Contents/back", "../../" "KavoDisplayConnect.ofx.bundle/Contents/Resources/version.txt", false},
      {"within the bundle", "Contents/Linux-x86-64/version", "../Resources/./version.txt", true},
  };
  for (const link_case& c : cases) {
    SCOPED_TRACE(c.name);
    installer_folders f;
    make_bundle(f.source_bundle(), "new");
    make_bundle(f.destination(), "old");
    write_file(f.source_folder() + "/outside", "the caller's file");
    stdfs::create_symlink(c.target, f.source_bundle() + "/" + c.link);
    const std::string before = tree_text(f.destination());
    // As root this is the install helper's replacement.
    const plugin_install_options options = geteuid() == 0 ? as_root_in(f) : f.in_process();
    kavo::test::log_capture log;
    bool changed = false;
    EXPECT_EQ(PluginUpdater::update(f.source_folder(), false, changed, options), c.installed ? 0 : 2);
    EXPECT_EQ(tree_text(f.destination()), c.installed ? tree_text(f.source_bundle()) : before);
    EXPECT_TRUE(only_bundle_and_lock(f.plugin_dir(), true)) << ::testing::PrintToString(folder_names(f.plugin_dir()));
    if (!c.installed) {
      EXPECT_TRUE(log.contains("leads out of the bundle")) << log.text();
    }
  }
}

// The binary is looked at as itself: a link there is no binary, whatever it points at.
TEST(plugin_hostile_folders, a_binary_that_is_a_link_is_no_binary) {
  installer_folders f;
  make_bundle(f.source_bundle(), "new");
  const std::string binary = f.source_bundle() + "/" + PluginUpdater::BinaryPath;
  stdfs::rename(binary, binary + ".real");
  stdfs::create_symlink("KavoDisplayConnect.ofx.real", binary);
  kavo::test::log_capture log;
  bool changed = true;
  EXPECT_EQ(PluginUpdater::update(f.source_folder(), false, changed, f.in_process()), 1);
  EXPECT_EQ(tree_text(f.destination()), "missing");
  EXPECT_TRUE(log.contains("has no binary at")) << log.text();
}

// A bundle installed before links were checked may hold one leading out; the compare never calls it
// current, so the next update replaces it.
TEST(plugin_hostile_folders, an_installed_bundle_with_a_link_out_is_never_current) {
  installer_folders f;
  make_bundle(f.source_bundle());
  make_bundle(f.destination());
  for (const std::string& bundle : {f.source_bundle(), f.destination()})
    stdfs::create_symlink("/etc/passwd", bundle + "/Contents/Resources/passwd");
  EXPECT_FALSE(bundle_contents_match(f.source_bundle(), f.destination()));
}

// The helper program refuses arguments it does not expect before it looks at anything.
TEST(plugin_hostile_folders, the_helper_program_refuses_unexpected_arguments) {
  struct argument_case {
    std::vector<std::string> arguments;
    int status;
  };
  const argument_case cases[] = {{{}, 1},
                                 {{"--install"}, 1},
                                 {{"--remove", "/tmp/KavoDisplayConnect.ofx.bundle"}, 1},
                                 {{"--install", "relative/KavoDisplayConnect.ofx.bundle"}, 1},
                                 {{"--install", "/tmp/a", "/tmp/b"}, 1}};
  for (const argument_case& c : cases) {
    std::vector<std::string> argv{KAVO_PLUGIN_INSTALL_HELPER};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    SCOPED_TRACE(::testing::PrintToString(argv));
    const kavo::test::child_result ended = kavo::test::run_child({argv});
    ASSERT_TRUE(ended.started);
    EXPECT_EQ(ended.exit_code, c.status) << ended.output;
  }
}

}  // namespace
}  // namespace kd::test
