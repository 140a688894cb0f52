/*
 * Drives an ImGui context of its own for a test: the constructor creates it, applies the settings
 * and bakes the atlas, and the destructor destroys it. Input methods only write ImGuiIO fields, so
 * a move or press takes effect at the NewFrame of the next frame() call, and the probes read what
 * that frame left behind. Input and window lookups go through ImGui's current context, which the
 * constructor and frame() select. With two objects alive, call frame() on the wanted one before
 * using them.
 */
#include "tests/imgui/ui_frames.h"

namespace kavo::test {

ImGui::imgui_extra_settings plain_ui_settings() {
  ImGui::imgui_extra_settings settings;
  settings.ini_path = "";
  settings.small_factor = 0.0f;
  settings.ui_scaling = 1.0f;
  return settings;
}

ui_frames::ui_frames(const ImGui::imgui_extra_settings& settings) {
  context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(context_);
  ImGui::StyleColorsDark();
  ImGui::InitExtraSettings(settings);
  ImGuiIO& io = ImGui::GetIO();
  // With a null name ImGui neither loads nor saves window positions, so no layout carries over
  // between tests.
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(800.0f, 600.0f);
  io.DeltaTime = 1.0f / 60.0f;
  for (int i = 0; i < ImGuiKey_COUNT; ++i) io.KeyMap[i] = i;
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  // Must follow InitExtraSettings, since faces have to be in the atlas before it is baked, and
  // NewFrame asserts on an unbuilt one.
  io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(intptr_t{1}));
}

ui_frames::~ui_frames() { ImGui::DestroyContext(context_); }

void ui_frames::frame(const std::function<void()>& body, bool in_window) {
  ImGui::SetCurrentContext(context_);
  ImGui::NewFrame();
  if (in_window) {
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(800.0f, 600.0f));
    ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize);
    body();
    ImGui::End();
  } else {
    body();
  }
  ImGui::Render();
}

void ui_frames::move_mouse(float x, float y) { ImGui::GetIO().MousePos = ImVec2(x, y); }
void ui_frames::mouse_button(bool down) { ImGui::GetIO().MouseDown[0] = down; }

void ui_frames::click(float x, float y, const std::function<void()>& body) {
  // ImGui detects a click from the button's change between two frames, so down and up need a frame
  // each; setting both before one frame would lose the press.
  move_mouse(x, y);
  frame(body);
  mouse_button(true);
  frame(body);
  mouse_button(false);
  frame(body);
}

void ui_frames::key(ImGuiKey named_key, bool down) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeysDown[io.KeyMap[named_key]] = down;
}
void ui_frames::ctrl(bool down) { ImGui::GetIO().KeyCtrl = down; }
void ui_frames::type(const char* text) { ImGui::GetIO().AddInputCharactersUTF8(text); }

std::vector<ui_frames::drawn_vertex> ui_frames::vertices(const char* window_name) const {
  std::vector<drawn_vertex> out;
  ImGuiWindow* window = ImGui::FindWindowByName(window_name);
  if (window == nullptr || window->DrawList == nullptr) return out;
  const ImDrawList& list = *window->DrawList;
  // Each vertex once, as drawn by the first command that indexes it.
  std::vector<bool> seen(static_cast<size_t>(list.VtxBuffer.Size), false);
  for (const ImDrawCmd& cmd : list.CmdBuffer) {
    for (unsigned i = 0; i < cmd.ElemCount; ++i) {
      const unsigned at = cmd.VtxOffset + list.IdxBuffer[static_cast<int>(cmd.IdxOffset + i)];
      // Triangles share vertices: a rectangle's six indices give four entries here. An index past
      // the buffer is skipped.
      if (at >= seen.size() || seen[at]) continue;
      seen[at] = true;
      out.push_back({list.VtxBuffer[static_cast<int>(at)], cmd.ClipRect});
    }
  }
  return out;
}

std::vector<ui_frames::drawn_vertex> ui_frames::vertices_of_colour(ImU32 colour, const char* window_name) const {
  std::vector<drawn_vertex> out;
  for (const drawn_vertex& v : vertices(window_name))
    if (v.vertex.col == colour) out.push_back(v);
  return out;
}

ImGuiID ui_frames::active_id() const { return context_->ActiveId; }

std::vector<ImGuiID> ui_frames::open_popups() const {
  std::vector<ImGuiID> out;
  for (const ImGuiPopupData& popup : context_->OpenPopupStack) out.push_back(popup.PopupId);
  return out;
}

void* ui_frames::storage_pointer(const char* window_name, ImGuiID key) const {
  ImGuiWindow* window = ImGui::FindWindowByName(window_name);
  return window == nullptr ? nullptr : window->StateStorage.GetVoidPtr(key);
}

bool ui_frames::tooltip_shown() const {
  // ImGui keeps the window object after the tooltip disappears, so Active decides and not its
  // existence.
  ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
  return tooltip != nullptr && tooltip->Active;
}

}  // namespace kavo::test
