#pragma once
// A message box with one OK button, shown modally on the main thread until the user closes it. It is
// for messages the application cannot go on without (no GL device at start), so it needs nothing of
// the shell: GTK is brought up here when nobody did it before. Without a display the message and the
// title go to stderr instead and the call returns at once.
#include <string_view>

namespace kavo::platform {

enum class message_box_style { info, warning, error };

// Main thread. True when a dialog was shown, false when the message went to stderr.
bool show_message_box(std::string_view message, std::string_view title, message_box_style style);

}  // namespace kavo::platform
