#pragma once
// A bordered child window as tall as its contents. This Dear ImGui has no child that sizes itself to
// its contents, so the height is measured at the end of each visible frame and used by the next one
// (one frame of settling), kept in the parent window's storage under the child's identifier. A frame
// whose child is clipped away submits nothing and is not measured: measuring it would collapse the
// child to its padding.
#include <imgui.h>

namespace ui::detail {

// BeginChild(id, (0, measured height), border, AlwaysUseWindowPadding | NoScrollbar | extra_flags);
// its result. EndMeasuredChild must follow whatever it returned.
bool BeginMeasuredChild(const char* str_id, ImGuiWindowFlags extra_flags = 0);
void EndMeasuredChild();

}  // namespace ui::detail
