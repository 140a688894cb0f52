/*
 * Derives the paths of the carried bundle and the install helper from the folder above the
 * executable's own. Both searches try the installed layout before the build tree, so a prefix that
 * holds both gives the installed one. They only look at the file system; checking what the bundle
 * contains is left to the updater.
 */
#include "KavoDisplayCommon/plugin_installer/plugin_locations.h"

#include <sys/stat.h>
#include <unistd.h>

#include "KavoDisplayCommon/plugin_installer/plugin_names.h"
#include "core/fs/path_parts.h"

namespace kd {
namespace {

// lstat does not follow a link, so a dangling link under the bundle's name still counts as found.
bool names_something(const kavo::fbstring& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

// Folders can carry execute permission too, so the regular-file test is needed beside access.
bool is_executable_file(const kavo::fbstring& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The prefix (or build folder) above the executable's folder; "" for an unusable folder.
kavo::fbstring prefix_of(const kavo::fbstring& executable_dir) {
  if (executable_dir.empty() || executable_dir.front() != '/') return {};
  const kavo::fbstring prefix = kavo::fs::parent_path(executable_dir);
  return prefix.empty() || prefix.front() != '/' ? kavo::fbstring() : prefix;
}

}  // namespace

kavo::fbstring bundled_plugin_source_for(const kavo::fbstring& executable_dir) {
  const kavo::fbstring prefix = prefix_of(executable_dir);
  if (prefix.empty()) return KAVO_INSTALL_SHARE_DIR;
  const kavo::fbstring installed = kavo::fs::combine(prefix, "share", "kavodisplay");
  const kavo::fbstring build_tree = kavo::fs::combine(prefix, "OFX", "bundle");
  if (names_something(kavo::fs::combine(installed, plugin_names::bundle))) return installed;
  if (names_something(kavo::fs::combine(build_tree, plugin_names::bundle))) return build_tree;
  return installed;
}

kavo::fbstring plugin_install_helper_for(const kavo::fbstring& executable_dir) {
  const kavo::fbstring prefix = prefix_of(executable_dir);
  if (prefix.empty()) return {};
  for (const kavo::fbstring& candidate : {kavo::fs::combine(prefix, "libexec", "kavodisplay", plugin_names::helper_program),
                                          kavo::fs::combine(prefix, "tools", plugin_names::helper_program)}) {
    if (is_executable_file(candidate)) return candidate;
  }
  return {};
}

}  // namespace kd
