// The start's plug-in refresh: its lines reach the process log, and the switch that the tests starting
// the real program use leaves the plug-in folder alone.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "KavoDisplay/plugin_at_start.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;

TEST(plugin_at_start, installs_with_its_lines_in_the_log_unless_switched_off) {
  for (const bool switched_off : {false, true}) {
    SCOPED_TRACE(switched_off ? "switched off" : "on");
    kavo::test::temp_dir dir;
    const std::string bundle = dir.path() + "/source/" + kd::PluginUpdater::OfxFilename;
    stdfs::create_directories(stdfs::path(bundle + "/" + kd::PluginUpdater::BinaryPath).parent_path());
    std::ofstream(bundle + "/" + kd::PluginUpdater::BinaryPath) << "binary";
    kd::plugin_install_options options;
    options.plugin_dir = dir.path() + "/plugins";
    options.is_root = [] { return false; };
    options.pkexec = dir.path() + "/no-pkexec-here";
    if (switched_off) setenv("KAVO_PLUGIN_UPDATE_AT_START", "0", 1);
    kavo::test::log_capture log;
    const int result = kd::update_plugin_at_start(dir.path() + "/source", options);
    unsetenv("KAVO_PLUGIN_UPDATE_AT_START");
    EXPECT_EQ(result, switched_off ? -1 : 0);
    EXPECT_EQ(stdfs::exists(options.plugin_dir), !switched_off);
    EXPECT_EQ(log.contains("Trying to update plugins..."), !switched_off) << log.text();
    EXPECT_EQ(log.contains("Plugin copied " + stdfs::canonical(dir.path()).string()), !switched_off) << log.text();
    EXPECT_EQ(log.contains("Not updating plugins: KAVO_PLUGIN_UPDATE_AT_START=0"), switched_off) << log.text();
  }
}

}  // namespace
