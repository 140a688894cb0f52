/*
 * Draws one gallery frame from the caller's gallery_values and lets the widgets edit them in
 * place, so the caller keeps the struct from one frame to the next. draw_gallery lays out two
 * columns of sections in a window filling the work area, then adds the floating panel as a window
 * of its own. A section draws nothing while its header is collapsed. Sections record chosen
 * widgets' rectangles through keep_rect under fixed names. describe_gallery_menus works on the
 * same values.
 */
#include "tools/ui_gallery/gallery_content.h"

#include "system/imgui/imgui_utils.h"
#include "system/imgui/menu_bridge/os_menu.h"
#include "system/imgui/ui_widgets.h"

namespace kavo::gallery {
namespace {

// Reads ImGui's last submitted item, so the call must come straight after its widget, before a
// neighbour or a popup entry takes that place. The first call with a name adds the entry and later
// ones overwrite it; a widget not drawn this frame keeps its old rectangle.
void keep_rect(widget_rects* rects, const char* name) {
  if (rects == nullptr) return;
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  (*rects)[name] = {min.x, min.y, max.x, max.y};
}

constexpr const char* routes[] = {"Direct", "Through LUT", "Through ICC profile"};
constexpr const char* formats[] = {"BGRA 8-bit", "UYVY 4:2:2", "P216"};

void buttons_section(gallery_values& v, widget_rects* rects) {
  if (!::ui::CollapsingHeader("Buttons", ImGuiTreeNodeFlags_DefaultOpen)) return;
  if (::ui::BeginCard("buttons_card", 10.0f, 8.0f)) {
    ::ui::Button("Idle button", ImVec2(160, 0));
    keep_rect(rects, "button");
    ImGui::SameLine();
    ::ui::AccentButton("Accent button");
    ::ui::Checkbox("Loop playback", &v.loop);
    keep_rect(rects, "checkbox");
    ImGui::SameLine();
    ::ui::Checkbox("Muted", &v.muted);
    ::ui::RadioButton("Left", &v.channel, 0);
    ImGui::SameLine();
    ::ui::RadioButton("Right", &v.channel, 1);
    ImGui::SameLine();
    // This overload is told only whether it is selected and reports a press, so the 2 is stored
    // here; Left and Right pass the address of channel instead.
    if (::ui::RadioButton("Both", v.channel == 2)) v.channel = 2;
    ::ui::SeparatorText("Separator text", 1.0f);
  }
  ::ui::EndCard();
  keep_rect(rects, "buttons_card");  // the card, as an item of the window around it
}

void sliders_section(gallery_values& v, widget_rects* rects) {
  if (!::ui::CollapsingHeader("Sliders", ImGuiTreeNodeFlags_DefaultOpen)) return;
  if (::ui::BeginCard("sliders_card", 10.0f, 8.0f)) {
    ImGui::Dummy(ImVec2(0, ImGui::Scaled(14)));  // room for the value bubble above the first track
    ImGui::SetNextItemWidth(360);
    ::ui::SliderFloat("Gain", &v.gain, 0.0f, 1.0f);
    keep_rect(rects, "slider");
    ImGui::SetNextItemWidth(360);
    ::ui::SliderInt("Steps", &v.steps, 0, 10);
  }
  ::ui::EndCard();
}

void choosers_section(gallery_values& v, widget_rects* rects) {
  if (!::ui::CollapsingHeader("Choosers", ImGuiTreeNodeFlags_DefaultOpen)) return;
  if (::ui::BeginCard("choosers_card", 10.0f, 8.0f)) {
    ImGui::SetNextItemWidth(260);
    ::ui::Combo("Mode", &v.mode, "Fit\0Fill\0Stretch\0Native\0\0");
    ImGui::SetNextItemWidth(260);
    ::ui::Combo("Format", &v.format, formats, IM_ARRAYSIZE(formats));
    ImGui::SetNextItemWidth(260);
    // The result is kept in `open` so that keep_rect can record the field before the popup's
    // entries become the last item. The preview text is read before the entries run: choosing
    // entry 0 while route is 1 still shows "Through LUT" this frame and "Direct" from the next.
    const bool open = ::ui::BeginCombo("Route", routes[v.route]);
    keep_rect(rects, "combo");
    if (open) {
      for (int i = 0; i < IM_ARRAYSIZE(routes); ++i) {
        if (ImGui::Selectable(routes[i], i == v.route)) v.route = i;
        // Runs parallel to routes: i indexes both arrays, so a new route needs a name here too.
        static constexpr const char* names[] = {"combo_entry_0", "combo_entry_1", "combo_entry_2"};
        keep_rect(rects, names[i]);
      }
      ::ui::EndCombo();
    }
  }
  ::ui::EndCard();
}

void ranges_section(gallery_values& v, widget_rects* rects) {
  if (!::ui::CollapsingHeader("Ranges", ImGuiTreeNodeFlags_DefaultOpen)) return;
  if (::ui::BeginCard("ranges_card", 10.0f, 8.0f)) {
    ImGui::Dummy(ImVec2(0, ImGui::Scaled(14)));
    ImGui::SetNextItemWidth(360);
    ::ui::RangeSliderFloat("Window", &v.range_low, &v.range_high, 0.0f, 1.0f);
    keep_rect(rects, "range");
    ImGui::SetNextItemWidth(360);
    ::ui::SplitRangeSlider("Levels", &v.split_low, &v.split_high, 0.0f, 1.0f, {IM_COL32(40, 60, 120, 255), "Low"},
                           {IM_COL32(60, 120, 80, 255), "Inside"}, {IM_COL32(130, 60, 50, 255), "High"});
    // On a logarithmic scale from 1 to 100 the initial exposure of 10 sits halfway, since log 10 /
    // log 100 = 0.5; a linear scale would put it at 9/99, near the left end.
    ImGui::SetNextItemWidth(360);
    ::ui::SetNextGradientSliderDim(2);
    ::ui::GradientSliderFloat("Exposure", &v.exposure, 1.0f, 100.0f, IM_COL32(20, 20, 24, 255), IM_COL32(240, 220, 160, 255), "%.1f",
                              ImGuiSliderFlags_Logarithmic);
  }
  ::ui::EndCard();
}

void tabs_section(gallery_values& v, widget_rects* rects) {
  if (!::ui::CollapsingHeader("Tabs and fields", ImGuiTreeNodeFlags_DefaultOpen)) return;
  if (::ui::BeginCard("tabs_card", 10.0f, 8.0f)) {
    static constexpr const char* tabs[] = {"Input", "Display", "Output"};
    ImGui::PushItemWidth(420);
    ::ui::TabSwitch("tabs", &v.tab, tabs, IM_ARRAYSIZE(tabs));
    keep_rect(rects, "tabs");
    ImGui::PopItemWidth();
    static constexpr const char* segments[] = {"Fit", "Fill", "1:1"};
    ::ui::SegmentedTabs("segments", &v.segment, segments, IM_ARRAYSIZE(segments), 240.0f);
    ImGui::SetNextItemWidth(240);
    // Taken before InputInt moves the cursor on. The rectangle is computed from this point, not
    // read from the last item: a cursor at (600, 300) and a frame height of 24 give 600, 300, 840,
    // 324.
    const ImVec2 number_at = ImGui::GetCursorScreenPos();
    ::ui::InputInt("Count", &v.number);
    // The row's 240 points: the text field, then its label and the two step buttons.
    if (rects != nullptr) (*rects)["number_row"] = {number_at.x, number_at.y, number_at.x + 240.0f, number_at.y + ImGui::GetFrameHeight()};
    ImGui::SetNextItemWidth(240);
    ::ui::ColorEdit3("Tint", v.tint);
    ::ui::ScopedInputFieldStyle field_style;
    ImGui::SetNextItemWidth(240);
    // sizeof gives the array's 64 bytes, terminator included, so a name holds at most 63; if
    // file_name became a pointer it would give the pointer's size.
    ImGui::InputText("File name", v.file_name, sizeof v.file_name, ImGuiInputTextFlags_CallbackCharFilter, ::ui::FileNameCharFilter);
  }
  ::ui::EndCard();
}

void floating_panel(gallery_values& v) {
  if (!v.panel_open) return;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // Leaves 20 units free to the right and below: in a 1100x700 work area at 0, 0 the panel starts
  // at 820, 570 and, being 260x110, ends at 1080, 680. FirstUseEver lets a later drag stand.
  ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + viewport->WorkSize.x - 280, viewport->WorkPos.y + viewport->WorkSize.y - 130),
                          ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(260, 110), ImGuiCond_FirstUseEver);
  ImGui::Begin("Floating panel", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
  ::ui::WindowTitleBar("Floating panel", &v.panel_open);
  ImGui::TextUnformatted("Drag the bar to move it.");
  ImGui::End();
}

}  // namespace

void draw_gallery(gallery_values& values, widget_rects* rects) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // The work area leaves the main menu bar out (from the frame after the bar first shows).
  ImGui::SetNextWindowPos(viewport->WorkPos);
  ImGui::SetNextWindowSize(viewport->WorkSize);
  // Begin paints the background, so the colour is popped straight after it and the floating panel
  // keeps the style's own.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, gallery_background);
  ImGui::Begin("UI gallery", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::PopStyleColor();
  // Two columns, so every section fits a 1280x720 screen.
  const float column = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) / 2.0f;
  ImGui::BeginChild("left column", ImVec2(column, 0));
  buttons_section(values, rects);
  sliders_section(values, rects);
  choosers_section(values, rects);
  ImGui::EndChild();
  ImGui::SameLine();
  ImGui::BeginChild("right column", ImVec2(0, 0));
  ranges_section(values, rects);
  tabs_section(values, rects);
  ImGui::EndChild();
  ImGui::End();
  floating_panel(values);
}

void describe_gallery_menus(gallery_values& values) {
  if (!ImGui::OsBeginMainMenuBar()) return;
  if (ImGui::OsBeginMenu("View")) {
    ImGui::OsMenuItem("Flip", "Ctrl+Shift+F", &values.flipped);
    ImGui::OsSeparator();
    // The same field as the Loop playback checkbox, so both show and switch one value.
    ImGui::OsMenuItem("Loop playback", "Ctrl+L", &values.loop);
    ImGui::OsEndMenu();
  }
  if (ImGui::OsBeginMenu("Help", true, true)) {
    ImGui::OsMenuItem("About the gallery", nullptr, false, false);
    ImGui::OsEndMenu();
  }
  ImGui::OsEndMainMenuBar();
}

}  // namespace kavo::gallery
