#pragma once
// A UI context whose main viewport has a size, with a frame begun, for code that sizes itself by the
// viewport (the display processing's mask geometry) outside a window. Fonts are built but never drawn.
#include <cstdint>

#include "imgui.h"

namespace kavo::test {

class ui_viewport {
 public:
  ui_viewport(float width, float height) : m_context(ImGui::CreateContext()) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    unsigned char* pixels = nullptr;
    int atlas_width = 0, atlas_height = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &atlas_width, &atlas_height);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(intptr_t{1}));
    ImGui::NewFrame();
  }
  ~ui_viewport() {
    ImGui::EndFrame();
    ImGui::DestroyContext(m_context);
  }
  ui_viewport(const ui_viewport&) = delete;
  ui_viewport& operator=(const ui_viewport&) = delete;

 private:
  ImGuiContext* m_context;
};

}  // namespace kavo::test
