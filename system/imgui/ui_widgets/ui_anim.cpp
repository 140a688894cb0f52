/*
 * Looks up a widget's animation block in the current window's storage, creating it on a miss, and
 * eases its values towards their targets. Each new block is also entered in a list hanging off a
 * shutdown hook of the context, so one hook serves both to find the list and to free it.
 */
#include "system/imgui/ui_widgets/ui_anim.h"

#include <imgui_internal.h>

#include <cmath>
#include <cstring>
#include <new>

namespace ui::detail {
namespace {

// The blocks of one context, owned by its shutdown hook.
struct anim_block_list {
  ImVector<void*> blocks;
};

// Blocks are freed without a destructor call, so block types must stay as trivial as the floats
// and int they hold now.
void free_anim_blocks(ImGuiContext*, ImGuiContextHook* hook) {
  auto* list = static_cast<anim_block_list*>(hook->UserData);
  if (list == nullptr) return;
  for (void* block : list->blocks) ImGui::MemFree(block);
  list->~anim_block_list();
  ImGui::MemFree(list);
  hook->UserData = nullptr;
}

// The callback's address identifies the hook, which gives each context its own list without a
// global.
anim_block_list* find_block_list(ImGuiContext& g) {
  for (ImGuiContextHook& hook : g.Hooks) {
    if (hook.Type == ImGuiContextHookType_Shutdown && hook.Callback == &free_anim_blocks)
      return static_cast<anim_block_list*>(hook.UserData);
  }
  return nullptr;
}

anim_block_list& block_list(ImGuiContext& g) {
  if (anim_block_list* found = find_block_list(g)) return *found;
  auto* list = new (ImGui::MemAlloc(sizeof(anim_block_list))) anim_block_list();
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_Shutdown;
  hook.Callback = &free_anim_blocks;
  hook.UserData = list;
  ImGui::AddContextHook(&g, &hook);
  return *list;
}

// Each block is its own allocation, so a returned reference stays valid when the storage grows.
template <typename Block>
Block& block_at(ImGuiID key) {
  ImGuiContext& g = *GImGui;
  ImGuiStorage& storage = g.CurrentWindow->StateStorage;
  if (void* found = storage.GetVoidPtr(key)) return *static_cast<Block*>(found);
  void* memory = ImGui::MemAlloc(sizeof(Block));
  std::memset(memory, 0, sizeof(Block));
  auto* block = new (memory) Block();
  block_list(g).blocks.push_back(block);
  storage.SetVoidPtr(key, block);
  return *block;
}

}  // namespace

AnimState& GetAnimState(ImGuiID id) { return block_at<AnimState>(id + anim_key_offset); }
RangeAnimState& GetRangeAnimState(ImGuiID id) { return block_at<RangeAnimState>(id + range_anim_key_offset); }
AnimState& GetTabAnimState(ImGuiID id, int tab_index) {
  return block_at<AnimState>(id + tab_anim_key_offset + static_cast<ImGuiID>(tab_index));
}

// The exponential keeps the speed independent of the frame rate. At rate 10 and dt 0.1, a value
// going from 0 to 1 reaches 1 - e^-1, about 0.63.
float AnimStep(float value, float target, float rate, float dt) {
  if (dt <= 0.0f) return target;
  value += (target - value) * (1.0f - std::exp(-dt * rate));
  if (std::fabs(value - target) < 0.002f) value = target;
  return value;
}

void Animate(float& value, float target, float rate) { value = AnimStep(value, target, rate, ImGui::GetIO().DeltaTime); }

int AnimBlockCount() {
  const anim_block_list* list = find_block_list(*GImGui);
  return list == nullptr ? 0 : list->blocks.Size;
}

}  // namespace ui::detail
