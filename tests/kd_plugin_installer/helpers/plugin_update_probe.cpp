// A process of its own for the updater's look for the install helper beside the executable: the test
// copies this program into a folder that has none. Arguments: the source folder, the plug-in folder,
// pkexec's path and the log file. The process counts as a user's and its direct replacement is refused
// for want of rights, so the updater turns to the helper. Exits with the updater's result.
#include <cerrno>

#include "KavoDisplayCommon/plugin_installer/plugin_updater.h"
#include "core/log/logger.h"

int main(int argc, char** argv) {
  if (argc != 5) return 64;
  if (!kavo::core::start_logger(argv[4], kavo::core::LogLevel::Debug)) return 65;
  kd::plugin_install_options options;
  options.plugin_dir = argv[2];
  options.pkexec = argv[3];
  options.is_root = [] { return false; };
  options.before_step = [](kd::replace_step step) { return step == kd::replace_step::copy ? EACCES : 0; };
  bool changed = false;
  const int result = kd::PluginUpdater::update(argv[1], false, changed, options);
  kavo::core::shutdown_logger();
  return changed ? 66 : result;
}
