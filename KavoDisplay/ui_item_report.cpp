/*
 * Collects the rectangles of the UI's items through the item locator and writes them to a file
 * named by the environment. The locator fills a map and marks it changed; the flush after each
 * frame writes the file only when that mark is set. One optional report is the shared state, and
 * its presence means the locator is installed.
 */
#include "KavoDisplay/ui_item_report.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "core/log/logger.h"
#include "system/imgui/ui_widgets/ui_locator.h"

namespace kd {
namespace {

struct item_report {
  std::string path;
  // Keyed by window and label, so an item drawn again replaces its old rectangle.
  std::map<std::pair<std::string, std::string>, ImRect> items;
  bool changed = false;
};

// Main thread only, as the locator and the frames are.
std::optional<item_report>& active_report() {
  static std::optional<item_report> report;
  return report;
}

// A tab or a line break inside a name would break the line's fields.
std::string field(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return out;
}

bool same_rect(const ImRect& a, const ImRect& b) {
  return a.Min.x == b.Min.x && a.Min.y == b.Min.y && a.Max.x == b.Max.x && a.Max.y == b.Max.y;
}

}  // namespace

void start_ui_item_report() {
  const char* path = std::getenv("KAVO_UI_ITEM_REPORT");
  // A second start while a report is active keeps the first one and its items.
  if (path == nullptr || path[0] == '\0' || active_report()) return;
  active_report() = item_report{path, {}, false};
  kavo::core::log()->info("ui_item_report: the UI's items go to {}", path);
  ui::set_item_locator([](std::string_view window, std::string_view label, const ImRect& rect) {
    // Dereferenced without a test: the locator is installed only while the report exists.
    item_report& report = *active_report();
    auto [at, added] = report.items.try_emplace({field(window), field(label)}, rect);
    // try_emplace leaves an existing entry alone, so the old rectangle is still there to compare
    // with.
    if (added || !same_rect(at->second, rect)) {
      at->second = rect;
      report.changed = true;
    }
  });
}

void flush_ui_item_report() {
  std::optional<item_report>& report = active_report();
  if (!report || !report->changed) return;
  report->changed = false;
  const std::string temporary = report->path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    for (const auto& [key, rect] : report->items)
      out << key.first << '\t' << key.second << '\t' << std::lround(rect.Min.x) << ' ' << std::lround(rect.Min.y) << ' '
          << std::lround(rect.Max.x) << ' ' << std::lround(rect.Max.y) << '\n';
    if (!out) {
      kavo::core::log()->warn("ui_item_report: cannot write {}", temporary);
      return;
    }
  }
  // The stream's scope has ended, so the temporary is closed before it takes the report's name.
  if (std::rename(temporary.c_str(), report->path.c_str()) != 0)
    kavo::core::log()->warn("ui_item_report: cannot replace {}", report->path);
}

void stop_ui_item_report() {
  if (!active_report()) return;
  // The locator goes first, because its lambda dereferences the report that the next line
  // destroys.
  ui::set_item_locator({});
  active_report().reset();
}

}  // namespace kd
