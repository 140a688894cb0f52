#pragma once
// Bundles in temporary folders for the installer's tests: a source folder with a small bundle (binary,
// version, a link inside), a plug-in folder, and a text of a whole tree to compare before and after.
#include <string>
#include <vector>

#include "KavoDisplayCommon/plugin_installer/plugin_updater.h"
#include "tests/support/temp_dir.h"

namespace kd::test {

// Writes a bundle at `bundle`: Contents/Linux-x86-64/KavoDisplayConnect.ofx, Contents/Resources/version.txt
// and the link Contents/Resources/current -> version.txt.
void make_bundle(const std::string& bundle, const std::string& binary_bytes = "binary v1");
void write_file(const std::string& path, const std::string& bytes);

// Every entry under `path` (the path itself included) with its type and its bytes or link target, one
// per line in name order: equal texts are equal trees. "missing" when nothing is there.
std::string tree_text(const std::string& path);

// The names in a folder, sorted.
std::vector<std::string> folder_names(const std::string& folder);

struct installer_folders {
  kavo::test::temp_dir dir;
  std::string source_folder() const { return dir.path() + "/source"; }
  std::string source_bundle() const { return source_folder() + "/" + PluginUpdater::OfxFilename; }
  std::string plugin_dir() const { return dir.path() + "/plugins"; }
  std::string destination() const { return plugin_dir() + "/" + PluginUpdater::OfxFilename; }
  // The options of a test that must stay in this process: not root, and no pkexec to fall back to.
  plugin_install_options in_process() const;
};

// The plug-in folder holds the bundle (when installed) and the lock file, nothing else: no copy, no backup.
bool only_bundle_and_lock(const std::string& plugin_dir, bool bundle_expected);

// A recording pkexec: writes its arguments, one per line, to `record`, runs `then` (shell text) and exits
// with `status`.
void write_stub_pkexec(const std::string& path, const std::string& record, int status, const std::string& then = "");
std::vector<std::string> read_lines(const std::string& path);

}  // namespace kd::test
