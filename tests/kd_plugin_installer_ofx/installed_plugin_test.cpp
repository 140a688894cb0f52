// End to end: this build installed with cmake --install into a temporary prefix; the start's update
// from that prefix's share/kavodisplay installs the bundle into a temporary plug-in folder, the next
// reports it current, and the test host loads the installed bundle.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "KavoDisplayCommon/plugin_installer/plugin_locations.h"
#include "KavoDisplayCommon/plugin_installer/plugin_updater.h"
#include "tests/ofx_fixture/plugin_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/log_capture.h"

namespace installed_plugin_tests {
namespace {

namespace stdfs = std::filesystem;

TEST(installed_plugin, installs_from_an_installed_prefix_and_loads_in_a_host) {
  kavo::test::temp_dir dir;
  const std::string prefix = dir.path() + "/prefix";
  const kavo::test::child_result install =
      kavo::test::run_child({{KAVO_CMAKE_COMMAND, "--install", KAVO_BUILD_DIR, "--prefix", prefix}},
                            std::chrono::minutes(5));
  ASSERT_TRUE(install.started);
  ASSERT_EQ(install.exit_code, 0) << install.output;

  const std::string bin = prefix + "/bin";
  EXPECT_EQ(kd::bundled_plugin_source_for(bin), prefix + "/share/kavodisplay");
  EXPECT_EQ(kd::plugin_install_helper_for(bin), prefix + "/libexec/kavodisplay/kavo-plugin-install");

  kd::plugin_install_options options;
  options.plugin_dir = dir.path() + "/OFX/Plugins";
  options.pkexec = dir.path() + "/no-pkexec-here";  // a temporary folder is always the process's own to write
  bool changed = false;
  {
    kavo::test::log_capture log;
    EXPECT_TRUE(kd::PluginUpdater::try_update(kd::bundled_plugin_source_for(bin), changed, options)) << log.text();
    EXPECT_TRUE(changed);
  }
  {
    kavo::test::log_capture log;
    EXPECT_TRUE(kd::PluginUpdater::try_update(kd::bundled_plugin_source_for(bin), changed, options));
    EXPECT_FALSE(changed);
    EXPECT_TRUE(log.contains("Plugin is current")) << log.text();
  }

  kavo::test::plugin_home home;
  kavo::ofx_host::host host(kavo::test::settings_for(kavo::test::other_host));
  std::string error;
  ASSERT_TRUE(host.open(options.plugin_dir + "/" + kd::PluginUpdater::OfxFilename, error)) << error;
  EXPECT_EQ(host.load(), kOfxStatOK);
  EXPECT_EQ(host.describe(), kOfxStatOK);
  EXPECT_EQ(host.unload(), kOfxStatOK);
}

}  // namespace
}  // namespace installed_plugin_tests
