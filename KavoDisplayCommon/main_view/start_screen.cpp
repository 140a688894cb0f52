// The full-window preview's screens without a picture: the start screen while no source is connected
// (the picture and the "Connect" button), and "No signal" over a connection that has gone silent.
#include <imgui.h>

#include <cstdint>

#include "KavoDisplayCommon/main_view/main_view.h"
#include "network/zmq/steady_time.h"
#include "system/imgui/imgui_utils.h"

namespace kd {
namespace {

// The picture's 900 : 666.
constexpr float picture_aspect = 1.3513514f;
// The background texture's texels are made once, at init.
constexpr uint64_t background_content_key = 1;
// The client's last message (keep-alives included) older than this shows "No signal".
constexpr int64_t silence_before_no_signal_ms = 2000;

}  // namespace

void MainView::draw_start_screen() {
  const ImVec2 viewport = ImGui::GetMainViewport()->Size;
  const float h = viewport.y - 50.0f;
  const float w = picture_aspect * h;
  const float x = (viewport.x - w) * 0.5f;
  // The picture never changes: after the first frame the renderer copies what it drew (a filtered
  // draw of it costs more than the rest of the frame on software GL).
  ImGui::AddStillImage(ImGui::GetBackgroundDrawList(), ui.background_texture, ImVec2(x, 0.0f), ImVec2(x + w, h),
                       background_content_key);

  const ImVec2 text = ImGui::CalcTextSize("Connect");
  const float cx = viewport.x * 0.5f - text.x * 0.5f;
  const float by = viewport.y - 55.0f;
  const float g = ImGui::GetTextLineHeight() * 0.5f;
  const ImVec2 button(text.x + 44.0f, text.y + 2.0f * g);
  ImGui::SetNextWindowPos(ImVec2(cx - 46.0f, by - 2.0f - 2.0f * g), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(button.x + 48.0f, button.y + 2.0f * g + 4.0f));
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoBackground;
  if (ImGui::Begin("##ConnectWindow", nullptr, flags)) {
    static ImGuiEx::btn_ctx connect_ctx;
    if (ImGuiEx::AddButton("Connect", {button.x, button.y}, connect_ctx, true)) {
      connection.auto_connect_attempt = false;
      resolve_connect();
    }
  }
  ImGui::End();
}

void MainView::draw_no_signal() {
  if (!connection.connected || !connection.client) return;
  const int64_t silent_ms = (kavo::network::steady_now_ns() - connection.client->last_receive_ns.load()) / 1'000'000;
  if (silent_ms < silence_before_no_signal_ms) return;
  ImGui::PushBigFont();
  static const ImVec2 str_size = ImGui::CalcTextSize("No signal");
  const ImVec2 viewport = ImGui::GetMainViewport()->Size;
  ImGui::GetForegroundDrawList()->AddText(
      ImVec2((viewport.x - str_size.x) * 0.5f, (viewport.y - str_size.y) * 0.5f), 0xfafafafa, "No signal");
  ImGui::PopFont();
}

}  // namespace kd
