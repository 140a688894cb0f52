#pragma once
// The pieces every slider of the widget set draws with: the circular grab that swells while dragged,
// and the value bubble shown above it only while its slider is the active item.
#include <imgui.h>
#include <imgui_internal.h>

#include "system/imgui/ui_widgets/ui_anim.h"

namespace ui::detail {

void DrawSliderGrab(ImDrawList* draw_list, const ImVec2& centre, const AnimState& anim);
// The value printed with `format` (the type's default when null), kept inside `frame` horizontally.
void DrawValueBubble(ImDrawList* draw_list, float grab_x, const ImRect& frame, ImGuiDataType data_type,
                     const void* value, const char* format);

}  // namespace ui::detail
