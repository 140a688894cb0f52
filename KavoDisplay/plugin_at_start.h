#pragma once
// The start's refresh of the plug-in in the OpenFX folder. on_entry starts it, after the shell started the
// process logger (so a failed install leaves its lines in kavo_display.log), as a task of the main view:
// the window appears at once whatever pkexec waits for, and the view tells the user of a failure once
// (MainView::take_plugin_update_report). The environment can only switch it off
// (KAVO_PLUGIN_UPDATE_AT_START=0, which the tests that start the real program set so that they never
// touch the system's plug-in folder); nothing outside changes where it installs from or to.
#include "KavoDisplayCommon/main_view/main_view.h"
#include "KavoDisplayCommon/plugin_installer/plugin_updater.h"

namespace kd {

// False (logged) when the environment switched the refresh off.
bool plugin_update_at_start_wanted();

// Starts the refresh on `view`'s task unless switched off; returns at once. `options.stop` is the task's.
void start_plugin_update(MainView& view, const kavo::fbstring& source_folder, const plugin_install_options& options);

}  // namespace kd
