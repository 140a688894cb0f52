// When the folder is not the user's to write, the install helper runs through pkexec with exactly its
// argument vector, the canonical source as one argument whatever characters it holds; pkexec's refusals
// give 2 with their lines; a root process does the replacement itself and starts no pkexec.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "KavoDisplayCommon/plugin_installer/plugin_updater.h"
#include "tests/kd_plugin_installer/bundle_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/file_contents.h"
#include "tests/support/log_capture.h"
#include "tests/support/prerequisite.h"

namespace kd::test {
namespace {

namespace stdfs = std::filesystem;

// Not root, and the direct replacement refused for want of rights, whatever the process really is.
plugin_install_options refused_directly(const installer_folders& f, const std::string& pkexec) {
  plugin_install_options options = f.in_process();
  options.pkexec = pkexec;
  options.helper = "/opt/kavo display/libexec/kavodisplay/kavo-plugin-install";
  options.before_step = [](replace_step step) { return step == replace_step::copy ? EACCES : 0; };
  return options;
}

TEST(plugin_privileged_path, pkexec_gets_the_helper_and_the_canonical_source_as_separate_arguments) {
  installer_folders f;
  const std::string odd_folder = f.dir.path() + "/source; rm -rf ~ $(id) 'x'";
  make_bundle(odd_folder + "/" + PluginUpdater::OfxFilename);
  const std::string record = f.dir.path() + "/arguments";
  // The recording pkexec installs as the helper would, so the updater's check of the result passes.
  write_stub_pkexec(f.dir.path() + "/pkexec", record, 0,
                    "mkdir -p '" + f.plugin_dir() + "' && cp -R \"$4\" '" + f.destination() + "'");
  kavo::test::log_capture log;
  bool changed = false;
  // Reached through a detour, so that only a resolved path can be the one argued.
  EXPECT_EQ(PluginUpdater::update(odd_folder + "/../" + stdfs::path(odd_folder).filename().string() + "/", false,
                                  changed, refused_directly(f, f.dir.path() + "/pkexec")),
            0);
  EXPECT_TRUE(changed);
  const std::string canonical = stdfs::canonical(odd_folder + "/" + PluginUpdater::OfxFilename).string();
  EXPECT_EQ(read_lines(record), (std::vector<std::string>{"--disable-internal-agent",
                                                          "/opt/kavo display/libexec/kavodisplay/kavo-plugin-install",
                                                          "--install", canonical}));
  EXPECT_TRUE(log.contains("retrying with admin rights")) << log.text();
  EXPECT_EQ(tree_text(f.destination()), tree_text(canonical));
}

TEST(plugin_privileged_path, refusals_of_pkexec_give_2_with_a_line_each) {
  struct refusal_case {
    const char* name;
    int status;  // -1: no pkexec at the path
    const char* logged;
  };
  const refusal_case cases[] = {
      {"dismissed", 126, "was dismissed"},
      {"not authorised", 127, "or no authentication agent is running"},
      {"helper failed", 2, "failed with exit status 2"},
      {"missing pkexec", -1, "is missing or not executable"},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.name);
    installer_folders f;
    make_bundle(f.source_bundle(), "new");
    make_bundle(f.destination(), "old");
    const std::string before = tree_text(f.destination());
    const std::string pkexec = f.dir.path() + "/pkexec";
    if (c.status >= 0) write_stub_pkexec(pkexec, f.dir.path() + "/arguments", c.status);
    kavo::test::log_capture log;
    bool changed = true;
    EXPECT_EQ(PluginUpdater::update(f.source_folder(), false, changed, refused_directly(f, pkexec)), 2);
    EXPECT_FALSE(changed);
    EXPECT_EQ(tree_text(f.destination()), before);
    EXPECT_TRUE(log.contains(c.logged)) << log.text();
  }
}

// An application installed without its install helper (a copy of the updating program in a prefix whose
// libexec and tools folders hold none): the updater says so and fails, and starts no pkexec.
TEST(plugin_privileged_path, a_missing_install_helper_fails_with_its_line_and_starts_no_pkexec) {
  installer_folders f;
  make_bundle(f.source_bundle(), "new");
  make_bundle(f.destination(), "old");
  const std::string before = tree_text(f.destination());
  const std::string record = f.dir.path() + "/arguments";
  write_stub_pkexec(f.dir.path() + "/pkexec", record, 0);
  const std::string program = f.dir.path() + "/prefix/bin/plugin_update_probe";
  stdfs::create_directories(stdfs::path(program).parent_path());
  stdfs::copy_file(KAVO_PLUGIN_UPDATE_PROBE, program);
  const std::string log_file = f.dir.path() + "/probe.log";
  kavo::test::child_options probe;
  probe.argv = {program, f.source_folder(), f.plugin_dir(), f.dir.path() + "/pkexec", log_file};
  const kavo::test::child_result ran = kavo::test::run_child(probe);
  ASSERT_TRUE(ran.started) << program;
  EXPECT_EQ(ran.exit_code, PluginUpdater::failed) << ran.output;
  const std::string log = kavo::test::file_contents(log_file);
  EXPECT_NE(log.find("the install helper kavo-plugin-install is missing beside the application"), std::string::npos)
      << log;
  EXPECT_FALSE(stdfs::exists(record)) << "pkexec was started";
  EXPECT_EQ(tree_text(f.destination()), before);
}

// A refusal by the system itself, not injected: a process of another user and a plug-in folder only root
// may write. The direct replacement fails for want of rights and the helper goes to pkexec.
TEST(plugin_privileged_path, a_folder_the_user_cannot_write_sends_the_helper_to_pkexec) {
  KAVO_REQUIRE_PREREQUISITE(geteuid() == 0, "root, to run a process as another user",
                            "run the tests as root (CI does)");
  installer_folders f;
  chmod(f.dir.path().c_str(), 0755);
  make_bundle(f.source_bundle(), "new");
  make_bundle(f.destination(), "old");
  const std::string before = tree_text(f.destination());
  const std::string records = f.dir.path() + "/records";
  stdfs::create_directories(records);
  chmod(records.c_str(), 0777);
  write_stub_pkexec(f.dir.path() + "/pkexec", records + "/arguments", 126);
  const std::string helper = "/usr/libexec/kavodisplay/kavo-plugin-install";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t other_user = 65534;  // nobody
    if (setgroups(0, nullptr) != 0 || setgid(other_user) != 0 || setuid(other_user) != 0) _exit(99);
    plugin_install_options options;
    options.plugin_dir = f.plugin_dir();
    options.pkexec = f.dir.path() + "/pkexec";
    options.helper = helper;
    bool changed = false;
    _exit(PluginUpdater::update(f.source_folder(), false, changed, options));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2) << "pkexec's stand-in dismissed the request";
  EXPECT_EQ(read_lines(records + "/arguments"),
            (std::vector<std::string>{"--disable-internal-agent", helper, "--install", f.source_bundle()}));
  EXPECT_EQ(tree_text(f.destination()), before);
}

// The root path itself; without root it is the pkexec path above, with the helper doing this replacement
// (hostile_folders_test covers what the replacement does as root).
TEST(plugin_privileged_path, as_root_the_replacement_runs_in_the_process_and_no_pkexec_starts) {
  KAVO_REQUIRE_PREREQUISITE(geteuid() == 0, "root", "run the tests as root (CI does)");
  installer_folders f;
  make_bundle(f.source_bundle());
  const std::string record = f.dir.path() + "/arguments";
  write_stub_pkexec(f.dir.path() + "/pkexec", record, 0);
  plugin_install_options options;
  options.plugin_dir = f.plugin_dir();
  options.pkexec = f.dir.path() + "/pkexec";
  options.helper = f.dir.path() + "/helper";
  bool changed = false;
  EXPECT_EQ(PluginUpdater::update(f.source_folder(), false, changed, options), 0);
  EXPECT_TRUE(changed);
  EXPECT_FALSE(stdfs::exists(record));
  EXPECT_EQ(tree_text(f.destination()), tree_text(f.source_bundle()));
}

}  // namespace
}  // namespace kd::test
