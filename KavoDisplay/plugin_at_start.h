#pragma once
// The start's refresh of the plug-in in the OpenFX folder. It runs in on_entry, after the shell started the
// process logger, so that a failed install leaves its lines in kavo_display.log. The environment can only
// switch it off (KAVO_PLUGIN_UPDATE_AT_START=0, which the tests that start the real program set so that
// they never touch the system's plug-in folder); nothing outside changes where it installs from or to.
#include "KavoDisplayCommon/plugin_installer/plugin_updater.h"

namespace kd {

// The updater's result code, or -1 when switched off. Result and change flag are only logged.
int update_plugin_at_start(const kavo::fbstring& source_folder, const plugin_install_options& options);

}  // namespace kd
