/*
 * Compares the carried bundle with the installed one and replaces the installed one when they
 * differ or when forced. The shorter try_update, reinstall and update calls end in
 * update_with_reason, which resolves and validates the source, compares, replaces directly, and
 * turns to administrator rights if the direct attempt lacked them. install_for_helper is the other
 * entry: it does the replacement inside the install helper, with the source checked under the
 * calling user's identity. Both entries leave the file work to replace_bundle and keep no state
 * between calls.
 */
#include "KavoDisplayCommon/plugin_installer/plugin_updater.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "KavoDisplayCommon/plugin_installer/bundle_compare.h"
#include "KavoDisplayCommon/plugin_installer/plugin_locations.h"
#include "core/folders/app_folders.h"
#include "core/fs/path_parts.h"
#include "core/log/logger.h"

namespace kd {

// These strings are built during static initialisation. The functions below use the plugin_names
// constants directly, so they do not depend on these having been built first.
const kavo::fbstring PluginUpdater::OfxDir = plugin_names::ofx_dir;
const kavo::fbstring PluginUpdater::OfxFilename = plugin_names::bundle;
const kavo::fbstring PluginUpdater::OfxFilenameBak = plugin_names::backup;
const kavo::fbstring PluginUpdater::VersionPath = plugin_names::version_path;
const kavo::fbstring PluginUpdater::BinaryPath = plugin_names::binary_path;

namespace {

// Cuts "/usr/OFX/Plugins/" to "/usr/OFX/Plugins", so that joining a name with a slash gives a
// single one; a lone "/" stays.
kavo::fbstring folder_without_trailing_slashes(kavo::fbstring path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The canonical path of the bundle in `source_folder`, "" (logged) for an empty or relative folder or a
// bundle that does not exist. Resolved once, so that no later step can read another tree than the one
// validated (a relative folder means one thing to this process and another to the helper).
kavo::fbstring resolve_source_bundle(const kavo::fbstring& source_folder) {
  if (source_folder.empty() || source_folder.front() != '/') {
    kavo::core::log()->error("No plugin bundle to install: the source folder \"{}\" is not an absolute path", source_folder);
    return {};
  }
  const kavo::fbstring bundle = folder_without_trailing_slashes(source_folder) + "/" + plugin_names::bundle;
  // realpath allocates the buffer with malloc, hence free as the deleter; a null result is not
  // passed to it.
  const std::unique_ptr<char, decltype(&free)> resolved(realpath(bundle.c_str(), nullptr), &free);
  if (!resolved) {
    kavo::core::log()->error("No plugin bundle to install at {}", bundle);
    return {};
  }
  return resolved.get();
}

replace_request request_for(const kavo::fbstring& source, const kavo::fbstring& plugin_dir, bool as_root,
                            const plugin_install_options& options) {
  replace_request request;
  request.source_bundle = source;
  request.plugin_dir = plugin_dir;
  request.as_root = as_root;
  request.before_step = options.before_step;
  request.lock_wait = options.lock_wait;
  request.stop = options.stop;
  return request;
}

update_failure failure_of(kavo::platform::privileged::outcome rights) {
  using kavo::platform::privileged::outcome;
  switch (rights) {
    case outcome::no_pkexec: return update_failure::no_pkexec;
    case outcome::dismissed: return update_failure::dismissed;
    case outcome::not_authorised: return update_failure::not_authorised;
    case outcome::stopped: return update_failure::stopped;
    // update_with_reason asks only after a run that did not succeed, so succeeded is here just to
    // complete the switch.
    case outcome::succeeded:
    case outcome::failed:
    case outcome::not_started: break;
  }
  return update_failure::failed;
}

bool process_is_root(const plugin_install_options& options) { return options.is_root ? options.is_root() : geteuid() == 0; }

}  // namespace

kavo::fbstring PluginUpdater::bundled_plugin_source() {
  return bundled_plugin_source_for(kavo::core::utils::get_executable_dir());
}

bool PluginUpdater::try_update(const kavo::fbstring& source_folder, bool& changed) {
  return try_update(source_folder, changed, plugin_install_options{});
}

bool PluginUpdater::try_update(const kavo::fbstring& source_folder, bool& changed, const plugin_install_options& options) {
  // True also when the bundle was already current; changed tells the two cases apart.
  return update(source_folder, false, changed, options) == installed;
}

int PluginUpdater::reinstall(const kavo::fbstring& source_folder, bool& changed) {
  return reinstall(source_folder, changed, plugin_install_options{});
}

int PluginUpdater::reinstall(const kavo::fbstring& source_folder, bool& changed, const plugin_install_options& options) {
  return update(source_folder, true, changed, options);
}

int PluginUpdater::update(const kavo::fbstring& source_folder, bool force, bool& changed) {
  return update(source_folder, force, changed, plugin_install_options{});
}

int PluginUpdater::update(const kavo::fbstring& source_folder, bool force, bool& changed,
                          const plugin_install_options& options) {
  const update_report report = update_with_reason(source_folder, force, options);
  // Set on every return, so a value left from an earlier call becomes false on a failure or when
  // nothing was replaced.
  changed = report.changed;
  return report.code;
}

update_report PluginUpdater::update_with_reason(const kavo::fbstring& source_folder, bool force,
                                                const plugin_install_options& options) {
  namespace privileged = kavo::platform::privileged;
  // A requested stop takes precedence over the step's own reason: a copy given up because of it is
  // reported as stopped, not failed. The result code is the same either way.
  const auto failed_for = [&options](update_failure why) {
    return update_report{failed, false, options.stop.stop_requested() ? update_failure::stopped : why};
  };
  const kavo::fbstring plugin_dir = folder_without_trailing_slashes(options.plugin_dir);
  const kavo::fbstring destination = plugin_dir + "/" + plugin_names::bundle;
  const kavo::fbstring source = resolve_source_bundle(source_folder);
  if (source.empty() || !source_bundle_valid(source)) {
    kavo::core::log()->error("Not installing the plugin, leaving {} alone", destination);
    return {no_source, false, update_failure::no_source};
  }
  // force skips the comparison itself, so a reinstall goes on to the replacement even when the two
  // trees are equal.
  if (!force && bundle_contents_match(source, destination)) {
    kavo::core::log()->info("Plugin is current {} -> {}", source, destination);
    // The default report means code 0, unchanged, no failure.
    return {};
  }
  kavo::core::log()->debug("Plugin needs update {} -> {}", source, destination);

  // Asked once, so the later branches and privileged::run go by the same answer. Root skips the
  // direct attempt, as its replacement runs in this process anyway, through step.as_root below.
  const bool root = process_is_root(options);
  if (!root) {
    const replace_result direct = replace_bundle(request_for(source, plugin_dir, false, options));
    if (direct.replaced) {
      kavo::core::log()->info("{} updated", destination);
      return {installed, true, update_failure::none};
    }
    // Only a failure that administrator rights could cure goes on to pkexec; the others end here
    // without a password dialog.
    if (!UseAdminRights || !direct.needs_admin_rights) return failed_for(update_failure::failed);
    kavo::core::log()->info("Could not copy {} -> {} directly, retrying with admin rights", source, destination);
  }
  const kavo::fbstring helper =
      !options.helper.empty() ? options.helper : plugin_install_helper_for(kavo::core::utils::get_executable_dir());
  // Root replaces the bundle in this process, so a missing helper matters only to other users.
  if (!root && helper.empty()) {
    kavo::core::log()->error("PluginUpdater: the install helper {} is missing beside the application",
                             plugin_names::helper_program);
    return failed_for(update_failure::failed);
  }
  privileged::step step;
  // The helper is given the source but not plugin_dir, as its destination is compiled in.
  step.argv = {helper, "--install", source};
  step.as_root = [&] { return replace_bundle(request_for(source, plugin_dir, true, options)).replaced; };
  step.pkexec = options.pkexec;
  step.is_root = [root] { return root; };
  step.stop = options.stop;
  const privileged::outcome rights = privileged::run(step);
  if (rights != privileged::outcome::succeeded) {
    // The replacement in this process names its own failure; pkexec's is named by privileged::run.
    if (!root) kavo::core::log()->info("{} not updated", destination);
    return failed_for(failure_of(rights));
  }
  // The helper worked in another process and on its own compiled-in folder, so its success is
  // confirmed by comparing plugin_dir with the source. For root, the result of replace_bundle in
  // this process has already decided the outcome.
  if (!root && !bundle_contents_match(source, destination)) {
    kavo::core::log()->error("Plugin copy does not match {} -> {}!", source, destination);
    return failed_for(update_failure::failed);
  }
  kavo::core::log()->info("{} updated", destination);
  return {installed, true, update_failure::none};
}

bool PluginUpdater::source_bundle_valid(const kavo::fbstring& bundle) {
  // Neither followed: a binary that is a link would make every host load whatever the link's owner puts there.
  struct stat status {};
  // Given a link to a bundle folder this says no; the callers here pass the resolved path, so a
  // bundle reached through a link is still accepted.
  if (lstat(bundle.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    kavo::core::log()->error("No plugin bundle to install at {}", bundle);
    return false;
  }
  const kavo::fbstring binary = bundle + "/" + plugin_names::binary_path;
  if (lstat(binary.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    kavo::core::log()->error("Plugin bundle {} has no binary at {}", bundle, binary);
    return false;
  }
  return true;
}

kavo::fbstring PluginUpdater::get_version(const kavo::fbstring& bundle) {
  const kavo::fbstring path = bundle + "/" + plugin_names::version_path;
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    kavo::core::log()->debug("No version file {}", path);
    return {};
  }
  try {
    std::ifstream in(path.c_str());
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    kavo::core::log()->debug("v1: [{}]", line);
    const size_t first = line.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) return {};
    // For "  1.4.2\r" first is 2 and the last kept index is 6, so 6 - 2 + 1 = 5 characters remain:
    // "1.4.2".
    return line.substr(first, line.find_last_not_of(" \t\r\n\v\f") - first + 1);
  } catch (const std::exception&) {
    return {};
  }
}

int PluginUpdater::install_for_helper(const kavo::fbstring& source_bundle, const source_reader& reader,
                                      const kavo::fbstring& plugin_dir) {
  const kavo::fbstring destination = folder_without_trailing_slashes(plugin_dir) + "/" + plugin_names::bundle;
  if (source_bundle.empty() || source_bundle.front() != '/') {
    kavo::core::log()->error("kavo-plugin-install: the source \"{}\" is not an absolute path", source_bundle);
    return no_source;
  }
  kavo::fbstring source;
  bool valid = false;
  {
    // Resolved and checked with the calling user's rights: a bundle the user cannot reach is refused here.
    const reading_as identity(reader);
    const std::unique_ptr<char, decltype(&free)> resolved(realpath(source_bundle.c_str(), nullptr), &free);
    if (resolved) source = resolved.get();
    // The name is checked after links are resolved, so a link named like the bundle but leading to
    // a folder of another name is refused.
    valid = !source.empty() && kavo::fs::filename(source) == plugin_names::bundle && source_bundle_valid(source);
  }
  if (!valid) {
    kavo::core::log()->error("kavo-plugin-install: {} is not a plugin bundle the caller can read; leaving {} alone",
                             source_bundle, destination);
    return no_source;
  }
  // The block above has ended and the borrowed identity with it, so the replacement starts with
  // the process's own rights; the reader travels in the request for reading the source.
  replace_request request;
  request.source_bundle = source;
  request.plugin_dir = plugin_dir;
  request.as_root = geteuid() == 0;
  request.reader = reader;
  const replace_result result = replace_bundle(request);
  return result.replaced ? installed : failed;
}

}  // namespace kd
