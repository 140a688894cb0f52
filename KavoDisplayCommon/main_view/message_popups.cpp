// The "Runtime Error" and "Information" popups over the two message queues. A popup comes back every
// frame while its queue holds entries; only "OK" empties it, running the shown entries' callbacks. An
// entry with an action adds its button above OK.
// Information waits while errors are up: two modal popups opened every frame would each replace the
// other, and neither would ever be shown or confirmed.
#include <imgui.h>

#include "KavoDisplayCommon/main_view/main_view.h"
#include "system/imgui/ui_widgets/ui_locator.h"

namespace kd {
namespace {

// True while the queue holds entries.
bool draw_message_popup(const char* title, message_queue& queue, bool& open) {
  const message_queue::gathered shown = queue.gather();
  open = shown.count != 0;
  if (open) ImGui::OpenPopup(title);
  if (!ImGui::BeginPopupModal(title, &open, ImGuiWindowFlags_AlwaysAutoResize)) return shown.count != 0;
  // Unformatted: a formatted text is cut at the library's buffer of 3 KiB.
  ImGui::TextUnformatted(shown.text.c_str(), shown.text.c_str() + shown.text.size());
  // The entries' own buttons run their action and leave the popup up; only OK takes the entries out.
  for (size_t i = 0; i < shown.actions.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::Button(shown.actions[i].label.c_str()) && shown.actions[i].run) shown.actions[i].run();
    ui::locate_last_item(shown.actions[i].label.c_str());
    ImGui::PopID();
  }
  ImGui::Separator();
  ImGui::SetCursorPosX(ImGui::GetWindowWidth() * 0.5f - 60.0f);
  if (ImGui::Button("OK", ImVec2(120.0f, 0.0f))) {
    queue.confirm(shown.count);
    ImGui::CloseCurrentPopup();
    open = false;
  }
  ImGui::EndPopup();
  return shown.count != 0;
}

}  // namespace

void MainView::draw_error_msg() {
  if (draw_message_popup("Runtime Error", messages.error_messages, messages.error_popup_open)) {
    messages.info_popup_open = false;
    return;
  }
  draw_message_popup("Information", messages.info_messages, messages.info_popup_open);
}

}  // namespace kd
