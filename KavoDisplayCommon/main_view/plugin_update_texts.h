#pragma once
// What the user is told of a failed plug-in update, in the language chosen at start: the error message of
// the start's update and the Input card's line after a failed reinstall, each naming the reason.
#include "KavoDisplayCommon/plugin_installer/plugin_updater.h"
#include "core/fbstring.h"

namespace kd {

// The reason in the user's words; "" for none and for a stop (the application was ending).
kavo::fbstring plugin_failure_reason(update_failure failure);

// The start's message: "" when there is nothing to tell (installed or current, a stop, or no bundle to
// install, which only a build without the plug-in has and the log names).
kavo::fbstring start_update_message(const update_report& report);

// The Input card's line after a reinstall that failed for `failure`.
kavo::fbstring reinstall_failure_message(update_failure failure);

}  // namespace kd
