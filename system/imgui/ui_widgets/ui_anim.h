#pragma once
// Short per-widget animations. A widget's block lives in the storage of the window that draws it, under
// its identifier plus a per-kind offset, so two windows drawing the same label animate apart and a widget
// that disappears and comes back resumes where it stopped. Blocks are never dropped while the UI
// context lives; a shutdown hook of the context frees them with it, because nothing else could find
// them (a window's storage holds bare pointers).
#include <imgui.h>

namespace ui::detail {

struct AnimState {
  float hover = 0.0f;   // towards hovered
  float active = 0.0f;  // towards held, dragged or active
  float state = 0.0f;   // towards the widget's on-state: checked, open or selected
};

// The range and split sliders: one block per handle and the handle being dragged (-1 none, 0 low, 1 high).
struct RangeAnimState {
  AnimState low;
  AnimState high;
  int drag = -1;
};

// Storage keys: the identifier plus these (32-bit addition that wraps).
inline constexpr ImGuiID anim_key_offset = 0x55495F41u;
inline constexpr ImGuiID range_anim_key_offset = 0x55495F52u;
inline constexpr ImGuiID tab_anim_key_offset = 0x55495F42u;  // plus the tab's index

// The current window's block of `id`, made on first use. Inside a UI frame of the current context.
AnimState& GetAnimState(ImGuiID id);
RangeAnimState& GetRangeAnimState(ImGuiID id);
AnimState& GetTabAnimState(ImGuiID id, int tab_index);

// One step of `value` towards `target` at `rate` per second over `dt` seconds: a time step of 0 or less
// snaps (the first frame, a paused clock); a value within 0.002 of its target becomes it exactly, so
// tests against 0.01 switch off cleanly.
float AnimStep(float value, float target, float rate, float dt);
// The same over the current frame's DeltaTime.
void Animate(float& value, float target, float rate);

// How many blocks the current context holds (test probe).
int AnimBlockCount();

}  // namespace ui::detail
