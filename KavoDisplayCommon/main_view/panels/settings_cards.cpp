// The right-hand column of the split layout: the Input card, coloured by the connection's state, then
// the Output, Audio and Display cards.
#include "KavoDisplayCommon/main_view/main_view.h"
#include "KavoDisplayCommon/translations/translations.h"
#include "KavoDisplayCommon/main_view/panels/panel_drawing.h"
#include "system/imgui/imgui_utils.h"
#include "system/imgui/ui_widgets.h"
#include "system/imgui/ui_widgets/ui_measured_child.h"

namespace kd {
namespace {

struct input_card_look {
  ImVec4 background, border;
};

// States 1 and 2 have their own tints; any other value gets the neutral grey look.
input_card_look input_card_look_of(int state) {
  if (state == 1) return {ImVec4(0.18f, 0.16f, 0.09f, 0.92f), ImVec4(0.55f, 0.48f, 0.22f, 0.5f)};
  if (state == 2) return {ImVec4(0.10f, 0.17f, 0.13f, 0.92f), ImVec4(0.30f, 0.55f, 0.40f, 0.5f)};
  return {ImVec4(0.13f, 0.13f, 0.15f, 0.85f), ImVec4(0.34f, 0.36f, 0.40f, 0.40f)};
}

void card_gap() { ImGui::Dummy(ImVec2(0.0f, ImGui::Scaled(10.0f))); }

}  // namespace

// Draws the Input card by hand because its colours depend on the state, then runs the other three
// from a table through one shared loop.
void MainView::draw_settings_cards() {
  const input_card_look look = input_card_look_of(panel_drawing::shown_state(*this));
  // The colours and style variables have to be in place before the child begins. The counts popped
  // after it must match these pushes, two colours and three variables, or the style stack becomes
  // unbalanced.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, look.background);
  ImGui::PushStyleColor(ImGuiCol_Border, look.border);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, ImGui::Scaled(6.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImGui::Scaled(10.0f, 9.0f));
  const bool input_open = ui::detail::BeginMeasuredChild("##card_input");
  // The look is the card's alone: what it holds draws in the usual colours.
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
  if (input_open) {
    panel_drawing::card_title("\uf1e6", "Input");
    draw_input_section();
  }
  // Called whether or not the child reported itself open; only the contents are conditional.
  ui::detail::EndMeasuredChild();
  card_gap();

  struct card {
    const char* id;
    const char* glyph;
    const char* title;
    void (MainView::*body)();
  };
  // The table's order is the order on screen. Titles are stored as catalogue keys because
  // `card_title` translates them when drawing, and the ids must differ so that ImGui keeps the
  // cards apart.
  static constexpr card cards[] = {
      {"##card_output", "\uf012", catalogue_key("Output"), &MainView::draw_output_section},
      {"##card_audio", "\uf028", catalogue_key("Audio"), &MainView::draw_audio_section},
      {"##card_display", "\uf108", catalogue_key("Display"), &MainView::draw_display_section},
  };
  for (const card& c : cards) {
    if (ui::BeginCard(c.id, 10.0f, 8.0f)) {
      panel_drawing::card_title(c.glyph, c.title);
      (this->*c.body)();
    }
    // As with the Input card, the end call stands outside the condition, so it also runs for a
    // card whose body was skipped.
    ui::EndCard();
    card_gap();
  }
}

}  // namespace kd
