/*
 * Works the X server's keyboard by running command-line tools as child processes and reading what
 * they print.
 */
#include "tests/support/x11_keymap.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>

namespace kavo::test {

child_result run_x_tool(std::vector<std::string> argv) {
  child_options options;
  options.argv = std::move(argv);
  return run_child(options, std::chrono::seconds(30));
}

bool x_tools_present(std::initializer_list<const char*> tools) {
  for (const char* tool : tools)
    if (access(tool, X_OK) != 0) return false;
  return std::getenv("DISPLAY") != nullptr;
}

int keycode_typing(const std::string& keysym) {
  const child_result keymap = run_x_tool({"xmodmap", "-pke"});
  std::istringstream lines(keymap.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string word, equals, first;
    int keycode = -1;
    // A line reads like "keycode 38 = a A a A". A keycode with no keysym ends after the equals
    // sign, so the fourth read fails and the line is passed over.
    if (words >> word >> keycode >> equals >> first && word == "keycode" && equals == "=" && first == keysym)
      return keycode;
  }
  return -1;
}

us_layout_at_scope_end::~us_layout_at_scope_end() { run_x_tool({"setxkbmap", "-layout", "us"}); }

}  // namespace kavo::test
