// The bundle the application carries and the install helper, found from the executable's folder in the
// installed layout and in a build tree; the source folder is never empty or relative.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "KavoDisplayCommon/plugin_installer/plugin_locations.h"
#include "KavoDisplayCommon/plugin_installer/plugin_updater.h"
#include "tests/kd_plugin_installer/bundle_fixture.h"

namespace kd::test {
namespace {

namespace stdfs = std::filesystem;

void make_program(const std::string& path) {
  write_file(path, "#!/bin/sh\n");
  chmod(path.c_str(), 0755);
}

TEST(plugin_locations, follow_the_layout_beside_the_executable) {
  struct layout_case {
    const char* name;
    const char* executable_dir;  // below the temporary root
    std::function<void(const std::string& root)> make;
    const char* source;  // below the root
    const char* helper;  // below the root, "" for none
  };
  const layout_case cases[] = {
      {"installed", "/usr/bin",
       [](const std::string& root) {
         make_bundle(root + "/usr/share/kavodisplay/" + PluginUpdater::OfxFilename);
         make_program(root + "/usr/libexec/kavodisplay/kavo-plugin-install");
       },
       "/usr/share/kavodisplay", "/usr/libexec/kavodisplay/kavo-plugin-install"},
      {"build tree", "/build/KavoDisplay",
       [](const std::string& root) {
         make_bundle(root + "/build/OFX/bundle/" + PluginUpdater::OfxFilename);
         make_program(root + "/build/tools/kavo-plugin-install");
       },
       "/build/OFX/bundle", "/build/tools/kavo-plugin-install"},
      {"neither", "/opt/bin",
       [](const std::string& root) {
         write_file(root + "/opt/tools/kavo-plugin-install", "not executable");
       },
       "/opt/share/kavodisplay", ""},
  };
  for (const layout_case& c : cases) {
    SCOPED_TRACE(c.name);
    kavo::test::temp_dir root;
    c.make(root.path());
    const std::string executable_dir = root.path() + c.executable_dir;
    stdfs::create_directories(executable_dir);
    EXPECT_EQ(bundled_plugin_source_for(executable_dir), root.path() + c.source);
    EXPECT_EQ(plugin_install_helper_for(executable_dir), std::string(c.helper).empty() ? "" : root.path() + c.helper);
  }
  for (const char* unusable : {"", "relative/bin"}) {
    const std::string source = bundled_plugin_source_for(unusable);
    EXPECT_TRUE(source.starts_with("/") && source.ends_with("/share/kavodisplay")) << source;
    EXPECT_EQ(plugin_install_helper_for(unusable), "");
  }
}

}  // namespace
}  // namespace kd::test
