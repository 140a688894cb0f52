#pragma once
// A hook that hears where each labelled item was drawn: the window's name, the item's label and the
// part of its screen rectangle that its window shows (an item wholly clipped away is not told). Tests
// set it to find a control by its label and click it as a user would; the application leaves it empty,
// and then telling it costs one test of a null function.
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string_view>

namespace ui {

using item_locator = std::function<void(std::string_view window, std::string_view label, const ImRect& rect)>;

// Replaces the hook (an empty one switches it off). Main thread, between frames.
void set_item_locator(item_locator locator);
// Tells the hook about Dear ImGui's last item under `label`, with the current window's name.
void locate_last_item(const char* label);
// Tells the hook about a part of an item that takes the pointer (a slider's track, one tab of a row).
void locate_item(const char* label, const ImRect& rect);

}  // namespace ui
