#pragma once
// Keeps the bundle in the OpenFX plug-in folder equal to the one the application carries. The update
// decision is a byte-for-byte comparison of the two trees (bundle_compare.h); a replacement is a copy
// renamed into place (bundle_replacement.h). When the folder is not the user's to write, the replacement
// runs again with administrator rights: in this process when it is root, else as the install helper
// through pkexec (platform/privileged), which blocks while pkexec asks for a password, so a caller on the
// UI thread runs update and reinstall as a task (plugin_install_task.h), whose stop ends the wait.
//
// Result codes of update and reinstall: 0 installed or already current, 1 no valid source bundle
// (nothing touched), 2 failed (the installed bundle as it was, or none when there was none).
#include <chrono>
#include <functional>
#include <stop_token>

#include "KavoDisplayCommon/plugin_installer/bundle_replacement.h"
#include "KavoDisplayCommon/plugin_installer/plugin_names.h"
#include "core/fbstring.h"
#include "platform/privileged/privileged.h"

namespace kd {

struct plugin_install_options {
  // Where this process installs. The install helper has OfxDir compiled in, so another folder is for
  // tests, whose pkexec is a script that records its arguments.
  kavo::fbstring plugin_dir = plugin_names::ofx_dir;
  kavo::fbstring helper;  // the install helper; "": found beside the executable (plugin_locations.h)
  // Seams for tests: pkexec's path, whether this process counts as root, and failures of the
  // replacement steps in this process.
  kavo::fbstring pkexec = kavo::platform::privileged::default_pkexec;
  std::function<bool()> is_root;
  std::function<int(replace_step)> before_step;
  std::chrono::milliseconds lock_wait = default_lock_wait;
  // The task's: a stop ends the wait for the folder's lock, the copy and the wait for pkexec.
  std::stop_token stop;
};

// Why an update failed, as the user is told it.
enum class update_failure {
  none,
  no_source,       // result 1
  no_pkexec,       // administrator rights were needed and pkexec is missing
  dismissed,       // the password dialog was dismissed
  not_authorised,  // not authorised, or no authentication agent runs
  stopped,         // the task was stopped (the application ends)
  failed,          // anything else; the log has the step
};

struct update_report {
  int code = 0;  // PluginUpdater's result code
  bool changed = false;
  update_failure failure = update_failure::none;
};

struct PluginUpdater {
  static const kavo::fbstring OfxDir;
  static const kavo::fbstring OfxFilename;
  static const kavo::fbstring OfxFilenameBak;
  static const kavo::fbstring VersionPath;
  static const kavo::fbstring BinaryPath;
  static constexpr bool UseAdminRights = true;

  static constexpr int installed = 0;
  static constexpr int no_source = 1;
  static constexpr int failed = 2;

  // The folder holding the bundle the application carries, found from /proc/self/exe.
  static kavo::fbstring bundled_plugin_source();

  // update (source_folder, false, changed) == 0.
  static bool try_update(const kavo::fbstring& source_folder, bool& changed);
  static bool try_update(const kavo::fbstring& source_folder, bool& changed, const plugin_install_options& options);
  // update (source_folder, true, changed): replaces the bundle whatever the comparison says.
  static int reinstall(const kavo::fbstring& source_folder, bool& changed);
  static int reinstall(const kavo::fbstring& source_folder, bool& changed, const plugin_install_options& options);
  // `source_folder` must be absolute; it is resolved once to the canonical path of its bundle, which
  // serves the validation, the comparison, the copy and the helper's arguments alike.
  static int update(const kavo::fbstring& source_folder, bool force, bool& changed);
  static int update(const kavo::fbstring& source_folder, bool force, bool& changed, const plugin_install_options& options);
  // update with the reason of a failure.
  static update_report update_with_reason(const kavo::fbstring& source_folder, bool force,
                                          const plugin_install_options& options);

  // A folder with a regular file at BinaryPath.
  static bool source_bundle_valid(const kavo::fbstring& bundle);
  // The first line of the bundle's version.txt, trimmed; "" when there is none.
  static kavo::fbstring get_version(const kavo::fbstring& bundle);

  // The install helper's work, as root for the user `reader` names: `source_bundle` absolute, read with
  // the reader's rights, installed into `plugin_dir` (the helper passes OfxDir). 0, 1 or 2 as above.
  static int install_for_helper(const kavo::fbstring& source_bundle, const source_reader& reader,
                                const kavo::fbstring& plugin_dir);
};

}  // namespace kd
