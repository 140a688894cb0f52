#pragma once
// The test X server's keyboard through the X tools a user has (xdotool, setxkbmap, xkbcomp, xmodmap):
// layouts switched on the test's own server and checked in its keymap.
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace kavo::test {

// Runs one X tool to its end (30 s catch a hang).
child_result run_x_tool(std::vector<std::string> argv);

// True when DISPLAY is set and every tool (an absolute path) can be run.
bool x_tools_present(std::initializer_list<const char*> tools);

// The keycode whose first keysym is `keysym` in the server's keymap, or -1.
int keycode_typing(const std::string& keysym);

// Puts the US layout back on the server when the scope ends, so a test that switched the layout
// leaves the next one the keyboard it expects.
struct us_layout_at_scope_end {
  us_layout_at_scope_end() = default;
  ~us_layout_at_scope_end();
  us_layout_at_scope_end(const us_layout_at_scope_end&) = delete;
  us_layout_at_scope_end& operator=(const us_layout_at_scope_end&) = delete;
};

}  // namespace kavo::test
