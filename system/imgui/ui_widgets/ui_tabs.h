#pragma once
// Tab controls and a title-bar row: a full-width row of equal tabs with an animated highlight and
// underline, a compact centred pill of segments, and a row that moves its Dear ImGui window when
// dragged, with a title and an optional close button.
#include <imgui.h>

namespace ui {

// True on the frame a tab was clicked (also the selected one); fewer than 2 tabs draw nothing.
bool TabSwitch(const char* str_id, int* selected, const char* const tabs[], int count);
// A width of 0 or less takes the available width. A stored index outside the segments becomes 0.
bool SegmentedTabs(const char* str_id, int* selected, const char* const segments[], int count, float width = 0.0f);

struct WindowTitleBarLayout {
  ImVec2 bar_min, bar_max;    // the whole row
  ImVec2 drag_min, drag_max;  // the part that drags the window
};
// A height of 0 or less is the frame height plus 2 scaled points. Without an open flag: true and no
// close button. With one: false on the frame the close button is clicked (the flag is cleared then),
// else the flag. Dragging moves the current Dear ImGui window, from the press on.
bool WindowTitleBar(const char* title, bool* open = nullptr, float height = 0.0f, WindowTitleBarLayout* layout = nullptr);

}  // namespace ui
