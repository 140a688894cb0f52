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
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(800.0f, 600.0f);
  io.DeltaTime = 1.0f / 60.0f;
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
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

bool ui_frames::tooltip_shown() const {
  ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
  return tooltip != nullptr && tooltip->Active;
}

}  // namespace kavo::test
