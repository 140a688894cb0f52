// kavo-plugin-install --install <absolute source bundle>: installs the plug-in bundle into the OpenFX
// plug-in folder with root's rights. KavoDisplay starts it through pkexec when the folder is not the
// user's to write. The folder and the bundle's name are compiled in and nothing else is read from the
// caller: the source is read with the calling user's rights (PKEXEC_UID), and the replacement is the one
// the application itself runs. Exit status 0 installed, 1 refused (no such bundle, a relative path, a
// source the caller cannot read), 2 failed. The lines go to standard error, the caller's.
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "KavoDisplayCommon/plugin_installer/plugin_updater.h"
#include "core/log/logger.h"

int main(int argc, char** argv) {
  kavo::core::start_stderr_logger(kavo::core::LogLevel::Default);
  if (argc != 3 || std::string_view(argv[1]) != "--install") {
    kavo::core::log()->error("usage: kavo-plugin-install --install <absolute path of KavoDisplayConnect.ofx.bundle>");
    return kd::PluginUpdater::no_source;
  }
  if (argv[2][0] != '/') {
    kavo::core::log()->error("kavo-plugin-install: the source \"{}\" is not an absolute path", argv[2]);
    return kd::PluginUpdater::no_source;
  }
  if (geteuid() != 0) {
    kavo::core::log()->error("kavo-plugin-install: needs administrator rights; KavoDisplay starts it through pkexec");
    return kd::PluginUpdater::failed;
  }
  kd::source_reader reader;
  if (const char* caller = std::getenv("PKEXEC_UID")) {
    kavo::fbstring why;
    if (!kd::reader_for_pkexec_uid(caller, reader, why)) {
      kavo::core::log()->error("kavo-plugin-install: {}", why);
      return kd::PluginUpdater::no_source;
    }
  }
  return kd::PluginUpdater::install_for_helper(argv[2], reader, kd::PluginUpdater::OfxDir);
}
