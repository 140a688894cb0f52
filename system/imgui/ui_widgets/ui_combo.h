#pragma once
// Drop-down choosers: one raised frame showing "label: entry" and a down arrow; a press opens a Dear
// ImGui popup list whose identifier derives from the combo's, as Dear ImGui's own combo does, so one
// label in two ID scopes opens two popups. The popup height in items has no effect.
#include <imgui.h>

namespace ui {

// `items`: zero-terminated entries ended by an empty one. True on the frame an entry was picked (also
// the current one); `*current` then holds its index. An index outside the list previews nothing.
bool Combo(const char* label, int* current, const char* items, int popup_max_height_in_items = -1);
bool Combo(const char* label, int* current, const char* const items[], int item_count, int popup_max_height_in_items = -1);
// True while the popup is open: add entries, then EndCombo. A null or empty preview shows the label
// alone. The flags have no effect.
bool BeginCombo(const char* label, const char* preview, ImGuiComboFlags flags = 0);
void EndCombo();

}  // namespace ui
