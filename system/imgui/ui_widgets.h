#pragma once
// The `ui::` widget set the application's panels draw with: Dear ImGui's layout, identity and input,
// drawn from one constant theme with short animations (ui_widgets/).
#include "system/imgui/ui_widgets/ui_buttons.h"
#include "system/imgui/ui_widgets/ui_cards.h"
#include "system/imgui/ui_widgets/ui_combo.h"
#include "system/imgui/ui_widgets/ui_fields.h"
#include "system/imgui/ui_widgets/ui_range_sliders.h"
#include "system/imgui/ui_widgets/ui_sliders.h"
#include "system/imgui/ui_widgets/ui_tabs.h"
#include "system/imgui/ui_widgets/ui_theme.h"
