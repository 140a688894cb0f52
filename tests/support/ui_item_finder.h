#pragma once
// Finds the UI's labelled items by window and label, from the rectangles the widget set tells its item
// hook in each frame: a test clicks the control a user would, wherever the layout put it. Install it on
// the main thread before the frames it should hear; the latest frame's rectangle of an item wins.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "system/imgui/ui_widgets/ui_locator.h"

namespace kavo::test {

class ui_item_finder {
 public:
  ui_item_finder() {
    ::ui::set_item_locator([this](std::string_view window, std::string_view label, const ImRect& rect) {
      std::lock_guard lock(m_mutex);
      m_items[{std::string(window), std::string(label)}] = rect;
    });
  }
  ~ui_item_finder() { ::ui::set_item_locator({}); }
  ui_item_finder(const ui_item_finder&) = delete;
  ui_item_finder& operator=(const ui_item_finder&) = delete;

  // The item whose label is `label` in the first window whose name contains `window` (any window when
  // empty). Labels are the full texts given to the widget, "##" suffixes included.
  std::optional<ImRect> find(const std::string& label, const std::string& window = {}) const {
    std::lock_guard lock(m_mutex);
    for (const auto& [key, rect] : m_items)
      if (key.second == label && key.first.find(window) != std::string::npos) return rect;
    return std::nullopt;
  }
  // The centre of the item, in the window's pixels (the main viewport starts at the window's origin).
  std::optional<std::pair<int, int>> centre(const std::string& label, const std::string& window = {}) const {
    const std::optional<ImRect> rect = find(label, window);
    if (!rect) return std::nullopt;
    return std::pair{static_cast<int>((rect->Min.x + rect->Max.x) * 0.5f), static_cast<int>((rect->Min.y + rect->Max.y) * 0.5f)};
  }
  void forget() {
    std::lock_guard lock(m_mutex);
    m_items.clear();
  }

 private:
  mutable std::mutex m_mutex;
  std::map<std::pair<std::string, std::string>, ImRect> m_items;
};

}  // namespace kavo::test
