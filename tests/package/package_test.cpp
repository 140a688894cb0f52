// The Debian package as a user's machine receives it: built by the fixture test package_build
// (scripts/package.sh on this build), unpacked with dpkg-deb into a temporary root and checked there.
// Every library a shipped binary needs must come from a package the Depends pull in: on the build
// machine everything resolves anyway, so only the package metadata proves it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "KavoDisplayCommon/plugin_installer/plugin_names.h"
#include "KavoDisplayCommon/plugin_installer/plugin_updater.h"
#include "system/fonts/font_files.h"
#include "tests/support/log_capture.h"
#include "tests/package/package_tools.h"
#include "tests/support/file_contents.h"
#include "tests/support/temp_dir.h"

namespace package_tests {
namespace {

namespace stdfs = std::filesystem;
using namespace kavo::test::package;

class package : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stdfs::is_regular_file(KAVO_PACKAGE_FILE))
        << KAVO_PACKAGE_FILE << " is missing: the test package_build (scripts/package.sh) makes it";
    root_ = dir_.path() + "/root";
    ASSERT_EQ(run_tool({"dpkg-deb", "-x", KAVO_PACKAGE_FILE, root_}).exit_code, 0);
  }

  std::set<std::string> depends() {
    return depends_names(run_tool({"dpkg-deb", "-f", KAVO_PACKAGE_FILE, "Depends"}).output);
  }

  kavo::test::temp_dir dir_;
  std::string root_;
};

bool is_executable(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXOTH) != 0;
}

TEST_F(package, lays_out_the_programs_and_the_resources_they_read) {
  struct entry {
    const char* path;
    bool executable;
  };
  const entry entries[] = {
      {"usr/bin/KavoDisplay", true},
      {"usr/bin/kavo-frame-pub", true},
      {"usr/bin/kavo-frame-sub", true},
      {"usr/bin/kavo-ofx-host", true},
      {"usr/libexec/kavodisplay/kavo-plugin-install", true},
      {"usr/share/applications/kavodisplay.desktop", false},
      {"usr/share/icons/hicolor/128x128/apps/kavodisplay.png", false},
      {"usr/share/kavodisplay/locale/pl_PL/LC_MESSAGES/KavoDisplaytrans.mo", false},
      {"usr/share/kavodisplay/locale/zh_HK/LC_MESSAGES/KavoDisplaytrans.mo", false},
      {"usr/share/kavodisplay/fonts/fa-solid-900.ttf", false},
      {"usr/share/kavodisplay/fonts/fontawesome-free.license.txt", false},
      {"usr/share/kavodisplay/KavoDisplayConnect.ofx.bundle/Contents/Linux-x86-64/KavoDisplayConnect.ofx", false},
      {"usr/share/kavodisplay/KavoDisplayConnect.ofx.bundle/Contents/Resources/version.txt", false},
      {"usr/OFX/Plugins/KavoDisplayConnect.ofx.bundle/Contents/Linux-x86-64/KavoDisplayConnect.ofx", false},
      {"usr/OFX/Plugins/KavoDisplayConnect.ofx.bundle/Contents/Resources/version.txt", false},
      {"usr/share/doc/kavodisplay/copyright", false},
      {"usr/share/doc/kavodisplay/changelog.gz", false},
  };
  for (const entry& e : entries) {
    const std::string path = root_ + "/" + e.path;
    EXPECT_TRUE(stdfs::is_regular_file(path)) << e.path;
    if (e.executable) {
      EXPECT_TRUE(is_executable(path)) << e.path << " is not executable";
    }
  }
}

TEST_F(package, desktop_entry_validates_and_handles_kavodisplay_links) {
  const std::string applications = root_ + "/usr/share/applications";
  const kavo::test::child_result validate = run_tool({"desktop-file-validate", applications + "/kavodisplay.desktop"});
  EXPECT_EQ(validate.output, "");  // hints and warnings too
  run_tool({"update-desktop-database", applications});
  EXPECT_NE(kavo::test::file_contents(applications + "/mimeinfo.cache")
                .find("x-scheme-handler/kavodisplay=kavodisplay.desktop"),
            std::string::npos);
}

TEST_F(package, every_needed_library_comes_from_a_dependency) {
  const std::set<std::string> closure = dependency_closure(depends());
  const std::vector<std::string> binaries = elf_files_under(root_);
  EXPECT_GE(binaries.size(), 6u);  // four programs, the helper and the plug-in
  std::map<std::string, std::vector<std::string>> sonames_by_binary;
  std::set<std::string> sonames;  // the binaries share most of their libraries
  for (const std::string& binary : binaries) {
    sonames_by_binary[binary] = needed_sonames(root_ + "/" + binary);
    sonames.insert(sonames_by_binary[binary].begin(), sonames_by_binary[binary].end());
  }
  const std::map<std::string, std::set<std::string>> owners_by_soname = owners_of_libraries(sonames);
  for (const auto& [binary, needed] : sonames_by_binary) {
    for (const std::string& soname : needed) {
      const std::set<std::string>& owners = owners_by_soname.at(soname);
      bool provided = false;
      for (const std::string& owner : owners) provided = provided || closure.count(owner) != 0;
      std::string owner_list;
      for (const std::string& owner : owners) owner_list += " " + owner;
      EXPECT_TRUE(provided) << soname << " (needed by " << binary << ") comes from no package the Depends pull in;"
                            << " owned by:" << (owner_list.empty() ? " nothing installed" : owner_list);
    }
  }
}

TEST_F(package, depends_on_what_is_read_or_loaded_at_run_time) {
  const std::set<std::string> listed = depends();
  // The UI's faces outside the package, xdg-open, the plug-in's OpenCL loader and its OpenGL libraries,
  // and the installer helper's pkexec.
  // The update check's https needs the certificate authorities, which libcurl only recommends.
  for (const char* name : {"fonts-liberation", "fonts-wqy-microhei", "xdg-utils", "libpulse0", "ocl-icd-libopencl1",
                           "libegl1", "libgl1", "pkexec", "ca-certificates"})
    EXPECT_EQ(listed.count(name), 1u) << name;
  EXPECT_EQ(listed.count("libc6"), 1u) << "the libraries the binaries link are missing (dpkg-shlibdeps)";

  // Each face the UI reads from Debian's font folders is there and belongs to a listed package.
  for (kavo::fonts::font_role role : {kavo::fonts::font_role::regular, kavo::fonts::font_role::condensed,
                                      kavo::fonts::font_role::bold, kavo::fonts::font_role::cjk}) {
    std::string found;
    for (const kavo::fbstring& folder : kavo::fonts::default_font_search_folders()) {
      const std::string file = std::string(folder) + "/" + kavo::fonts::role_file_name(role);
      if (folder.rfind("/usr/share/fonts/", 0) == 0 && stdfs::exists(file)) found = file;
    }
    if (found.empty()) {
      ADD_FAILURE() << kavo::fonts::role_file_name(role) << " is in none of Debian's font folders";
      continue;
    }
    const kavo::test::child_result owner = run_tool({"dpkg", "-S", found});
    const std::string package_name = owner.output.substr(0, owner.output.find(':'));
    EXPECT_EQ(listed.count(package_name), 1u) << found << " comes from " << package_name;
  }
}

// The package installed with dpkg into a root of its own (its dependencies left out: only its files
// matter here) owns the bundle in /usr/OFX/Plugins: KavoDisplay's start finds it equal to the copy it
// carries and copies nothing, and removing the package takes it away.
TEST_F(package, owns_the_machine_wide_plugin_which_the_start_finds_current_and_a_removal_takes_away) {
  const std::string installed = dir_.path() + "/installed";
  const std::string admin = installed + "/var/lib/dpkg";
  for (const char* folder : {"info", "updates", "triggers"}) stdfs::create_directories(admin + "/" + folder);
  std::ofstream(admin + "/status").close();
  const std::vector<std::string> dpkg = {"dpkg",           "--root=" + installed,     "--admindir=" + admin,
                                         "--log=" + dir_.path() + "/dpkg.log", "--force-not-root",
                                         "--force-depends", "--force-script-chrootless"};
  auto with = [&dpkg](std::vector<std::string> more) {
    std::vector<std::string> argv = dpkg;
    argv.insert(argv.end(), more.begin(), more.end());
    return argv;
  };
  ASSERT_EQ(run_tool(with({"--install", KAVO_PACKAGE_FILE})).exit_code, 0);
  const std::string plugin_dir = installed + "/usr/OFX/Plugins";
  const std::string bundle = plugin_dir + "/" + kd::plugin_names::bundle;
  ASSERT_TRUE(stdfs::is_directory(bundle));
  EXPECT_NE(run_tool(with({"--search", "/usr/OFX/Plugins/" + std::string(kd::plugin_names::bundle) + "/" +
                                           kd::plugin_names::binary_path}))
                .output.find("kavodisplay:"),
            std::string::npos)
      << "the bundle's binary is a file of the package";

  {
    kavo::test::log_capture log;
    kd::plugin_install_options options;
    options.plugin_dir = plugin_dir;
    options.pkexec = dir_.path() + "/no-pkexec-here";
    bool changed = true;
    EXPECT_EQ(kd::PluginUpdater::update(installed + "/usr/share/kavodisplay", false, changed, options), 0) << log.text();
    EXPECT_FALSE(changed);
    EXPECT_TRUE(log.contains("Plugin is current")) << log.text();
    std::vector<std::string> entries;
    for (const auto& entry : stdfs::directory_iterator(plugin_dir)) entries.push_back(entry.path().filename());
    EXPECT_EQ(entries, std::vector<std::string>{kd::plugin_names::bundle}) << "no lock file, copy or backup beside it";
  }

  ASSERT_EQ(run_tool(with({"--remove", "kavodisplay"})).exit_code, 0);
  EXPECT_FALSE(stdfs::exists(bundle)) << "the removal left the plug-in behind";
  EXPECT_FALSE(stdfs::exists(installed + "/usr/bin/KavoDisplay"));
}

}  // namespace
}  // namespace package_tests
