// Widgets and drawing helpers kept beside the ones the panels use; the display application calls none.
#include <imgui_internal.h>

#include <cmath>
#include <numbers>

#include "system/gpu/render_system.h"
#include "system/imgui/imgui_font_setup.h"
#include "system/imgui/imgui_utils.h"
#include "system/resources/resource_system.h"

namespace ImGui {
namespace {

constexpr float pi = std::numbers::pi_v<float>;

// Rounds each channel to the nearest byte, so 0.5 becomes lround(127.5) = 128. Negative channels
// give 0, channels from 1 up give 255, and the result is opaque.
ImU32 colour_byte_rgb(const glm::vec3& c) {
  auto byte = [](float v) { return v >= 1.0f ? 255u : static_cast<ImU32>(std::lround(ImMax(v, 0.0f) * 255.0f)); };
  return IM_COL32(byte(c.x), byte(c.y), byte(c.z), 255);
}

// The corner colours go in clockwise from the top left, so a, b, b, a puts a on the left edge and
// b on the right.
void gradient_part(ImDrawList* list, ImVec2 min, ImVec2 max, ImU32 a, ImU32 b, bool horizontal) {
  if (horizontal) {
    list->AddRectFilledMultiColor(min, max, a, b, b, a);
  } else {
    list->AddRectFilledMultiColor(min, max, a, a, b, b);
  }
}

// Draw list calls do not move the layout cursor. The position is read first, then the Dummy claims
// the area, so the next item lands after the drawing and not on top of it.
ImVec2 reserve(const glm::vec2& size) {
  const ImVec2 at = GetCursorScreenPos();
  Dummy(ImVec2(size.x, size.y));
  return at;
}

// The button's ID is fixed, so two of these in one ID scope would clash; the caller pushes an ID
// of its own first, as CollapsingHeaderWithCheckbox2 does.
bool power_button(bool* enabled, float height) {
  const ImVec2 at = GetCursorScreenPos();
  const bool clicked = InvisibleButton("##power", ImVec2(height, height));
  if (clicked && enabled != nullptr) *enabled = !*enabled;
  // Read after the toggle, so the click's own frame already draws the new state. A null pointer
  // draws as off.
  const ImU32 colour = GetColorU32(enabled != nullptr && *enabled ? ImGuiCol_Text : ImGuiCol_TextDisabled);
  ImDrawList* list = GetWindowDrawList();
  const ImVec2 centre(at.x + height * 0.5f, at.y + height * 0.5f);
  const float radius = 0.35f * height;
  // Screen y grows downwards, so -pi/2 points up. Leaving 0.6 radians off both ends opens a gap of
  // 1.2 radians at the top, where the stem passes from 1.1 radii above the centre down to it.
  list->PathArcTo(centre, radius, -pi * 0.5f + 0.6f, pi * 1.5f - 0.6f, 20);
  list->PathStroke(colour, ImDrawFlags_None, 2.0f);
  list->AddLine(ImVec2(centre.x, centre.y - radius * 1.1f), ImVec2(centre.x, centre.y), colour, 2.0f);
  return clicked;
}

// After a slider: a double click while hovered restores the default; the tooltip while hovered.
template <class T>
bool slider_with_default(bool changed, T* value, T default_value, const char* tooltip) {
  // The hover test refers to the item submitted last, so nothing may be submitted between the
  // slider and this call.
  if (!IsItemHovered()) return changed;
  if (IsMouseDoubleClicked(ImGuiMouseButton_Left) && value != nullptr) {
    *value = default_value;
    // A reset counts as a change even if the slider itself reported none, so callers that act on
    // the return value pick up the default.
    changed = true;
  }
  if (tooltip != nullptr) SetTooltip("%s", tooltip);
  return changed;
}

}  // namespace

void SubtleText(const char* text, float scale) {
  if (text == nullptr || text[0] == '\0' || GetCurrentWindow()->SkipItems) return;
  Dummy(ImVec2(0.0f, 1.0f));
  // A scale of 0 or less keeps the current font. The PopFont below repeats this test, so that the
  // font stack stays balanced.
  if (scale > 0.0f) PushFontScale(scale);
  PushStyleColor(ImGuiCol_Text, GetStyleColorVec4(ImGuiCol_TextDisabled));
  // The text goes through "%s", so a percent sign in it is printed and not read as a format.
  TextWrapped("%s", text);
  PopStyleColor();
  if (scale > 0.0f) PopFont();
  Dummy(ImVec2(0.0f, 1.0f));
}

void DrawSettingsMeterForLastItem(float value, ImU32 fill, float height, float rounding, ImU32 background) {
  const ImVec2 item_min = GetItemRectMin();
  // The item's rectangle includes a label drawn to its right, while CalcItemWidth covers the
  // widget part alone; the smaller one keeps the bar from running under the label.
  const float width = ImMin(GetItemRectSize().x, CalcItemWidth());
  const ImVec2 min(item_min.x, GetItemRectMax().y);
  const ImVec2 max(min.x + width, min.y + height);
  ImDrawList* list = GetWindowDrawList();
  list->AddRectFilled(min, max, background, rounding);
  list->AddRectFilled(min, ImVec2(min.x + width * ImClamp(value, 0.0f, 1.0f), max.y), fill, rounding);
  // Moves the layout on by the bar's height. The Dummy is now the last item, so a hover test meant
  // for the widget above has to come before this call.
  Dummy(ImVec2(0.0f, height));
}

void Gradient(const glm::vec2& size, const glm::vec3& a, const glm::vec3& b, bool horizontal) {
  const ImVec2 min = reserve(size);
  gradient_part(GetWindowDrawList(), min, ImVec2(min.x + size.x, min.y + size.y), colour_byte_rgb(a),
                colour_byte_rgb(b), horizontal);
}

// Draws two halves that both have b at the joint. A horizontal 200 x 20 area at (10, 10) has mid
// (110, 30) and mid_start (110, 10): the first half runs from (10, 10) to (110, 30), the second
// from (110, 10) to (210, 30).
void Gradient(const glm::vec2& size, const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, bool horizontal) {
  const ImVec2 min = reserve(size);
  const ImVec2 max(min.x + size.x, min.y + size.y);
  const ImVec2 mid = horizontal ? ImVec2(min.x + size.x * 0.5f, max.y) : ImVec2(max.x, min.y + size.y * 0.5f);
  const ImVec2 mid_start = horizontal ? ImVec2(mid.x, min.y) : ImVec2(min.x, mid.y);
  ImDrawList* list = GetWindowDrawList();
  gradient_part(list, min, mid, colour_byte_rgb(a), colour_byte_rgb(b), horizontal);
  gradient_part(list, mid_start, max, colour_byte_rgb(b), colour_byte_rgb(c), horizontal);
}

void BulletTextWrapped(const char* text, float wrap_width) {
  BeginGroup();
  Bullet();
  // The wrap position is a window x, not a width, hence the cursor is added. Bullet leaves the
  // cursor to its right on the same line, so wrap_width measures the text without the bullet.
  PushTextWrapPos(GetCursorPosX() + wrap_width);
  TextUnformatted(text);
  PopTextWrapPos();
  EndGroup();
}

// Writes the text from pos up the screen, with the tops of the letters facing left. The quads use
// whatever texture the list has set, so that must be the font's atlas. No layout space is claimed.
void AddTextVertical(ImDrawList* list, const char* text, const glm::vec2& pos, ImU32 colour, float scale,
                     bool default_font) {
  if (list == nullptr || text == nullptr) return;
  ImFont* font = default_font && GetIO().FontDefault != nullptr ? GetIO().FontDefault : GetFont();
  const float size = scale * GetTextLineHeight() * 2.5f;
  // Glyph boxes are stored at the font's baked size. With a line height of 14 and scale 1, size is
  // 35; a font baked at 14 then gets a glyph_scale of 2.5.
  const float glyph_scale = size / font->FontSize;
  ImVec2 pen(std::floor(pos.x), std::floor(pos.y));
  for (const char* c = text; *c != '\0';) {
    unsigned int code = 0;
    c += ImTextCharFromUtf8(&code, c, nullptr);
    if (code == 0) break;
    const ImFontGlyph* glyph = font->FindGlyph(static_cast<ImWchar>(code));
    // FindGlyph falls back to the font's substitute glyph; null means there is none either, and
    // the character is skipped without moving the pen.
    if (glyph == nullptr) continue;
    // A quarter turn: glyph x runs up the screen, glyph y runs right.
    const ImVec2 a(pen.x + glyph->Y0 * glyph_scale, pen.y - glyph->X0 * glyph_scale);
    const ImVec2 b(pen.x + glyph->Y0 * glyph_scale, pen.y - glyph->X1 * glyph_scale);
    const ImVec2 c2(pen.x + glyph->Y1 * glyph_scale, pen.y - glyph->X1 * glyph_scale);
    const ImVec2 d(pen.x + glyph->Y1 * glyph_scale, pen.y - glyph->X0 * glyph_scale);
    list->PrimReserve(6, 4);
    // Just the positions are turned. The texture corners keep the glyph's own order, so a, the
    // glyph's top left, still gets (U0, V0). PrimQuadUV writes into space that PrimReserve must
    // have set aside.
    list->PrimQuadUV(a, b, c2, d, ImVec2(glyph->U0, glyph->V0), ImVec2(glyph->U1, glyph->V0),
                     ImVec2(glyph->U1, glyph->V1), ImVec2(glyph->U0, glyph->V1), colour);
    pen.y -= glyph->AdvanceX * glyph_scale;
  }
}

void BufferingBar(const char* label, float value, const ImVec2& size, const ImU32& background, const ImU32& foreground) {
  ImGuiWindow* window = GetCurrentWindow();
  if (window->SkipItems) return;
  const ImGuiStyle& style = GetStyle();
  const ImVec2 pos = window->DC.CursorPos;
  const ImVec2 item_size(size.x - style.FramePadding.x * 2.0f, size.y);
  const ImRect bb(pos, ImVec2(pos.x + item_size.x, pos.y + item_size.y));
  // ItemSize comes before the clipping test, so a bar scrolled out of view still takes up its room
  // and the layout does not jump.
  ItemSize(bb, style.FramePadding.y);
  if (!ItemAdd(bb, window->GetID(label))) return;
  // The bar takes the left 70 percent and the moving dots the rest: an item_size.x of 200 gives a
  // bar of 140 and a span of 60.
  const float bar_end = item_size.x * 0.7f;
  window->DrawList->AddRectFilled(bb.Min, ImVec2(pos.x + bar_end, bb.Max.y), background);
  window->DrawList->AddRectFilled(bb.Min, ImVec2(pos.x + bar_end * ImClamp(value, 0.0f, 1.0f), bb.Max.y), foreground);
  const float t = static_cast<float>(GetTime());
  const float radius = item_size.y * 0.5f;
  const float period = 1.5f;
  const float span = item_size.x * 0.3f;
  for (float offset : {0.0f, 0.333f, 0.666f}) {
    // Each dot crosses the span in 1.5 seconds, about a third of the way apart. At t = 0.75 the
    // phases are 0.5, 0.833 and 0.166.
    const float phase = std::fmod(t / period + offset, 1.0f);
    const ImVec2 centre(pos.x + bar_end + span * phase, bb.Min.y + radius);
    window->DrawList->AddCircleFilled(centre, radius, foreground);
  }
}

void Spinner(const char* label, float radius, int thickness, const ImU32& colour) {
  ImGuiWindow* window = GetCurrentWindow();
  if (window->SkipItems) return;
  const ImGuiStyle& style = GetStyle();
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect bb(pos, ImVec2(pos.x + radius * 2.0f, pos.y + (radius + style.FramePadding.y) * 2.0f));
  ItemSize(bb, style.FramePadding.y);
  if (!ItemAdd(bb, window->GetID(label))) return;
  constexpr int segments = 30;
  const float t = static_cast<float>(GetTime());
  // start swings between 0 and 25 while the arc's end stays at segment 27, so a_min never passes
  // a_max: the arc's range varies from 324 degrees down to 24.
  const int start = static_cast<int>(std::fabs(std::sin(t * 1.8f) * (segments - 5)));
  const float a_min = 2.0f * pi * static_cast<float>(start) / segments;
  const float a_max = 2.0f * pi * static_cast<float>(segments - 3) / segments;
  const ImVec2 centre(pos.x + radius, pos.y + radius + style.FramePadding.y);
  window->DrawList->PathClear();
  for (int i = 0; i < segments; ++i) {
    const float a = a_min + static_cast<float>(i) / segments * (a_max - a_min);
    // Adding t * 8 to every point turns the whole arc at 8 radians a second, on top of its change
    // in length.
    window->DrawList->PathLineTo(ImVec2(centre.x + std::cos(a + t * 8.0f) * radius, centre.y + std::sin(a + t * 8.0f) * radius));
  }
  window->DrawList->PathStroke(colour, ImDrawFlags_None, static_cast<float>(thickness));
}

void ToggleButton(const char* label, bool* value) {
  // Taken before InvisibleButton moves the cursor; the track and knob are drawn afterwards at this
  // position, once the click has updated the value.
  const ImVec2 p = GetCursorScreenPos();
  ImDrawList* list = GetWindowDrawList();
  const float height = GetFrameHeight();
  const float width = height * 1.55f;
  const float radius = height * 0.5f;
  if (InvisibleButton(label, ImVec2(width, height)) && value != nullptr) *value = !*value;
  const bool on = value != nullptr && *value;
  float t = on ? 1.0f : 0.0f;
  ImGuiContext& g = *GetCurrentContext();
  constexpr float anim_speed = 0.08f;
  // Just the item that was active last slides; other toggles rest at their end position. At a
  // timer of 0.04 progress is 0.5, and from 0.08 on the knob is at its end. The ID must be
  // computed in the same ID scope as the button.
  if (g.LastActiveId == g.CurrentWindow->GetID(label)) {
    const float progress = ImSaturate(g.LastActiveIdTimer / anim_speed);
    t = on ? progress : 1.0f - progress;
  }
  const ImVec4 off_colour = IsItemHovered() ? ImVec4(0.78f, 0.78f, 0.78f, 1.0f) : ImVec4(0.85f, 0.85f, 0.85f, 1.0f);
  const ImVec4 on_colour = IsItemHovered() ? ImVec4(0.64f, 0.83f, 0.34f, 1.0f) : ImVec4(0.56f, 0.83f, 0.26f, 1.0f);
  const ImU32 track = GetColorU32(ImLerp(off_colour, on_colour, t));
  list->AddRectFilled(p, ImVec2(p.x + width, p.y + height), track, radius);
  // The knob's centre stays one radius inside both ends. At height 20 the width is 31, so it
  // travels from x + 10 to x + 21.
  list->AddCircleFilled(ImVec2(p.x + radius + t * (width - radius * 2.0f), p.y + radius), radius - 1.5f,
                        IM_COL32(255, 255, 255, 255));
}

void Arrow(ImDrawList* list, const glm::vec2& from, const glm::vec2& to, ImU32 colour, float thickness) {
  if (list == nullptr) return;
  const glm::vec2 d = to - from;
  const float length = std::sqrt(d.x * d.x + d.y * d.y);
  // Two equal points give no direction, and the division below would be by zero.
  if (length <= 0.0f) return;
  const glm::vec2 dir = d / length;
  const glm::vec2 normal(-dir.y, dir.x);
  // The head's length and width are both 8 times the thickness: 16 by 16 for a line of 2. The
  // shaft stops at the head's base, so its square end does not show beside the tip.
  const glm::vec2 base = to - dir * (8.0f * thickness);
  list->AddLine(ImVec2(from.x, from.y), ImVec2(base.x, base.y), colour, thickness);
  const glm::vec2 left = base + normal * (4.0f * thickness);
  const glm::vec2 right = base - normal * (4.0f * thickness);
  list->AddTriangleFilled(ImVec2(to.x, to.y), ImVec2(left.x, left.y), ImVec2(right.x, right.y), colour);
}

void DrawAudioStreamingBars(ImDrawList* list, const glm::vec2& pos, float height, ImU32 colour) {
  if (list == nullptr) return;
  const float t = static_cast<float>(GetTime());
  constexpr float k[] = {2.0f, 2.5f, 3.0f, 3.5f};
  constexpr float phi[] = {0.0f, 0.8f, 1.6f, 2.4f};
  for (int i = 0; i < 4; ++i) {
    // The sine is mapped to 0..1 and then to 0.3..1, so a bar never vanishes or exceeds height.
    // Different speeds and phases keep the four from moving together, and they grow upwards from a
    // shared bottom edge.
    const float h = height * (0.3f + 0.7f * (0.5f + 0.5f * std::sin(k[i] * 1.5f * t + phi[i])));
    const float x = pos.x + 4.0f * static_cast<float>(i);
    list->AddRectFilled(ImVec2(x, pos.y + height - h), ImVec2(x + 2.0f, pos.y + height), colour, 1.0f);
  }
}

void ImageFit(kavo::system::texture texture) {
  kavo::system::resource_system* resources = kavo::system::resource_system::ptr;
  kavo::system::texture_desc desc;
  // Besides unknown textures this rules out zero sizes, which the scale below divides by.
  if (resources == nullptr || !resources->get_texture_desc(texture, desc) || desc.width < 1 || desc.height < 1) return;
  const ImVec2 region = GetContentRegionAvail();
  if (region.x <= 0.0f || region.y <= 0.0f) return;
  // The smaller ratio makes both sides fit and keeps the proportions: 1920 x 1080 in a 960 x 960
  // region gives min(0.5, 0.889) = 0.5, so 960 x 540. Small pictures are enlarged.
  const float scale = ImMin(region.x / static_cast<float>(desc.width), region.y / static_cast<float>(desc.height));
  Image(texture, glm::vec2(static_cast<float>(desc.width) * scale, static_cast<float>(desc.height) * scale));
}

bool CheckboxEx(const char* label, bool* value, const char* tooltip) {
  const bool changed = Checkbox(label, value);
  if (tooltip != nullptr && IsItemHovered()) SetTooltip("%s", tooltip);
  return changed;
}

bool SliderIntEx(const char* label, int* value, int min, int max, int default_value, const char* tooltip,
                 const char* format) {
  // The slider is an argument, so it runs first; on a double click the default then overwrites
  // whatever value the click set.
  return slider_with_default(SliderInt(label, value, min, max, format), value, default_value, tooltip);
}

bool SliderFloatEx(const char* label, float* value, float min, float max, float default_value, const char* tooltip,
                   const char* format) {
  return slider_with_default(SliderFloat(label, value, min, max, format), value, default_value, tooltip);
}

bool ToolButton(const char* id, const char* text, const glm::vec2& size) {
  char fallback[256];
  const char* label = fallback;
  // Both branches build the same "##id" label, so the button keeps its identity either way. The
  // prefix hides the label, and the visible text is drawn by hand below. The local buffer cuts an
  // id too long for it.
  if (kavo::system::render_system::ptr != nullptr) {
    label = kavo::system::render_system::ptr->str_fmt("##{}", id);
  } else {
    ImFormatString(fallback, sizeof fallback, "##%s", id);
  }
  PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
  PushStyleColor(ImGuiCol_Border, IM_COL32(0, 0, 0, 0));
  PushStyleColor(ImGuiCol_ButtonHovered, IM_COL32(100, 100, 100, 200));
  PushStyleColor(ImGuiCol_ButtonActive, IM_COL32(120, 120, 120, 200));
  PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0.5f, 0.5f));
  const bool pressed = Button(label, ImVec2(size.x, size.y));
  PopStyleVar();
  PopStyleColor(4);
  const ImVec2 min = GetItemRectMin();
  const ImVec2 item = GetItemRectSize();
  const ImVec2 text_size = CalcTextSize(text);
  // Centres the text, then lowers it by 2 scaled pixels. A 40 x 30 button at (100, 50) with 20 x
  // 14 text at scaling 1 puts it at (110, 60).
  GetWindowDrawList()->AddText(ImVec2(min.x + (item.x - text_size.x) * 0.5f, min.y + (item.y - text_size.y) * 0.5f + 2.0f * g_ui_scaling),
                               GetColorU32(ImGuiCol_Text), text);
  return pressed;
}

bool CollapsingHeaderWithCheckbox(const char* label, bool* enabled, int flags) {
  return CollapsingHeaderWithCheckbox2(label, enabled, static_cast<ImGuiTreeNodeFlags>(flags));
}

bool CollapsingHeaderWithCheckbox2(const char* label, bool* enabled, ImGuiTreeNodeFlags flags) {
  // Gives the power button inside an ID that differs from header to header.
  PushID(label);
  const float height = GetFrameHeight();
  if (enabled != nullptr) {
    power_button(enabled, height);
  } else {
    // Takes the switch's place, so headers without one line up with those that have it.
    Dummy(ImVec2(height, height));
  }
  SameLine();
  // Fixed after the click is handled and used for both the push and the pop of the colours. An off
  // header is dimmed but can still be opened, and the return value tells whether it is open, not
  // whether it is enabled.
  const bool on = enabled == nullptr || *enabled;
  if (!on) {
    PushStyleColor(ImGuiCol_Text, GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImVec4 header = GetStyleColorVec4(ImGuiCol_Header);
    header.w *= 0.5f;
    PushStyleColor(ImGuiCol_Header, header);
  }
  const bool open = CollapsingHeader(label, flags | ImGuiTreeNodeFlags_Framed | ImGuiTreeNodeFlags_SpanAvailWidth);
  if (!on) PopStyleColor(2);
  PopID();
  return open;
}

}  // namespace ImGui
