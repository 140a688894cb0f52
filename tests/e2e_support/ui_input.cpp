// The UI of the program driven from outside, as a user drives it: controls found in the item report
// the program writes (KAVO_UI_ITEM_REPORT), the pointer and keys sent through the X server by xdotool.
#include <algorithm>
#include <optional>
#include <sstream>
#include <thread>

#include "tests/e2e_support/e2e_session.h"
#include "tests/support/file_contents.h"
#include "tests/support/wait_until.h"

namespace kavo::e2e {
namespace {

using namespace std::chrono_literals;

bool xdotool(const std::vector<std::string>& arguments) {
  kavo::test::child_options run;
  run.argv = {"xdotool"};
  run.argv.insert(run.argv.end(), arguments.begin(), arguments.end());
  return kavo::test::run_child(run).exit_code == 0;
}

std::optional<ui_item> reported_item(const std::string& report, const std::string& label, const std::string& window) {
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    const size_t first_tab = line.find('\t');
    const size_t second_tab = first_tab == std::string::npos ? first_tab : line.find('\t', first_tab + 1);
    if (second_tab == std::string::npos) continue;
    ui_item item;
    item.window = line.substr(0, first_tab);
    item.label = line.substr(first_tab + 1, second_tab - first_tab - 1);
    if (item.label != label || item.window.find(window) == std::string::npos) continue;
    std::istringstream rect(line.substr(second_tab + 1));
    if (rect >> item.x0 >> item.y0 >> item.x1 >> item.y1) return item;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ui_item> display_process::item(const std::string& label, const std::string& window,
                                             std::chrono::milliseconds limit) {
  std::optional<ui_item> found;
  kavo::test::wait_until(
      [&] { return (found = reported_item(kavo::test::file_contents(home_.ui_items_path()), label, window)).has_value(); },
      limit);
  return found;
}

bool display_process::click(const std::string& label, const std::string& window, std::chrono::milliseconds limit) {
  const std::optional<ui_item> target = item(label, window, limit);
  const unsigned long shown = this->window(limit);
  if (!target || shown == 0) return false;
  // The pointer rests on the item for some frames and the button stays down for some more, so slow
  // frames still see the hover, the press and the release apart.
  const bool moved = xdotool({"mousemove", "--window", std::to_string(shown), std::to_string(target->centre_x()),
                              std::to_string(target->centre_y())});
  std::this_thread::sleep_for(250ms);
  const bool pressed = moved && xdotool({"mousedown", "1"});
  std::this_thread::sleep_for(200ms);
  const bool released = pressed && xdotool({"mouseup", "1"});
  std::this_thread::sleep_for(150ms);
  return released;
}

bool choose_file(const std::string& path, std::chrono::milliseconds limit) {
  // No window manager gives the chooser the keyboard: it is given it, then fills its list before the
  // typing starts. Ctrl+L opens the chooser's location field, which takes a whole path; keys typed
  // before the field is up would go to widgets not yet shown.
  const std::string seconds = std::to_string(std::max<long long>(1, limit.count() / 1000));
  const std::string find = "xdotool search --sync --onlyvisible --name '^Open File$'";
  const std::string focus_command = find + " windowactivate --sync 2>/dev/null || " + find + " windowfocus --sync";
  kavo::test::child_options focus;
  focus.argv = {"timeout", seconds, "sh", "-c", focus_command};
  if (kavo::test::run_child(focus, limit + 5s).exit_code != 0) return false;
  std::this_thread::sleep_for(500ms);
  if (!xdotool({"key", "ctrl+l"})) return false;
  std::this_thread::sleep_for(500ms);
  if (!xdotool({"type", "--delay", "30", path})) return false;
  // Return again while the chooser stays up: a key can land before the field has taken the path.
  kavo::test::child_options shown;
  shown.argv = {"xdotool", "search", "--onlyvisible", "--name", "^Open File$"};
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::this_thread::sleep_for(500ms);
    if (!xdotool({"key", "Return"})) return false;
    if (kavo::test::wait_until([&] { return kavo::test::run_child(shown).exit_code != 0; }, 5s)) return true;
  }
  return false;
}

}  // namespace kavo::e2e
