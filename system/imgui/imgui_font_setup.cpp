#include "system/imgui/imgui_font_setup.h"

#include <imgui_internal.h>

#include <cmath>
#include <map>

#include "core/log/logger.h"
#include "system/fonts/font_data.h"
#include "system/imgui/imgui_utils.h"

namespace ImGui {
namespace {

constexpr float base_points = 1.75f * 8.0f;  // 14 pixels at scale 1
// Merged sources relative to the face they join: icons 9/8 of the regular and bold faces and 0.9 of
// the condensed one; the Polish and CJK faces 10/8.
constexpr float icon_ratio = 9.0f / 8.0f;
constexpr float condensed_icon_ratio = 9.0f / 8.0f / 1.25f;
constexpr float extra_face_ratio = 10.0f / 8.0f;
constexpr float icon_min_advance = 18.0f;  // at base size; size variants scale it
constexpr ImWchar icon_ranges[] = {0xF000, 0xF958, 0};
constexpr ImWchar ascii_ranges[] = {0x0020, 0x007E, 0};
// Marks the texts use beside their letters, in every face: the multiplication sign of picture sizes
// ("1920 × 1080") and General Punctuation (the dash and bullet of status lines, quotes, ellipsis).
constexpr ImWchar mark_ranges[] = {0x00D7, 0x00D7, 0x2000, 0x206F, 0};

struct face_data {
  const unsigned char* data = nullptr;
  int size = 0;
};

struct variant_plan {
  ui_font_family family;
  float size;
  const char* log_text;  // logged before the family's first variant
};

std::map<ImGuiContext*, ImVector<ui_font_variant>>& variants_by_context() {
  static std::map<ImGuiContext*, ImVector<ui_font_variant>> variants;
  return variants;
}

// Glyph ranges the atlas points into while it lives: built once per distinct request, kept.
const ImWchar* kept_ranges(const kavo::fbstring& key, const ImWchar* base, const char* text, bool polish) {
  static std::map<kavo::fbstring, ImVector<ImWchar>> kept;
  auto found = kept.find(key);
  if (found != kept.end()) return found->second.Data;
  ImFontGlyphRangesBuilder builder;
  builder.AddRanges(base);
  builder.AddRanges(mark_ranges);
  if (polish) builder.AddRanges(polish_glyph_ranges());
  if (text != nullptr) builder.AddText(text);
  ImVector<ImWchar>& ranges = kept[key];
  builder.BuildRanges(&ranges);
  return ranges.Data;
}

face_data face_of(ui_font_family family) {
  switch (family) {
    case ui_font_family::regular:
      return {kavo::Helvetica_Regular_ttf_data(), static_cast<int>(kavo::Helvetica_Regular_ttf_size())};
    case ui_font_family::condensed:
      return {kavo::Helvetica_Cond_ttf_data(), static_cast<int>(kavo::Helvetica_Cond_ttf_size())};
    case ui_font_family::bold:
      return {kavo::Helvetica_Bold_ttf_data(), static_cast<int>(kavo::Helvetica_Bold_ttf_size())};
  }
  return {};
}

ImFont* add_face(ImFontAtlas& atlas, const face_data& face, float size, const ImWchar* ranges) {
  if (face.data == nullptr) {
    ImFontConfig config;
    config.SizePixels = size;
    config.GlyphRanges = ranges;
    return atlas.AddFontDefault(&config);
  }
  ImFontConfig config;
  config.FontDataOwnedByAtlas = false;  // the bytes are the process's, read once
  return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(face.data), face.size, size, &config, ranges);
}

void merge(ImFontAtlas& atlas, void* data, int size, float pixels, const ImWchar* ranges, bool owned,
           float min_advance = 0.0f) {
  ImFontConfig config;
  config.MergeMode = true;
  config.FontDataOwnedByAtlas = owned;
  config.GlyphMinAdvanceX = min_advance;
  atlas.AddFontFromMemoryTTF(data, size, pixels, &config, ranges);
}

}  // namespace

float small_font_scale(float small_factor) {
  if (small_factor < 0.0f) return 0.625f;
  return (std::fmin(small_factor, 1.0f) * 12.0f + 10.0f) / 16.0f;
}

const ImWchar* polish_glyph_ranges() {
  static ImVector<ImWchar> ranges;
  if (ranges.empty()) {
    ImFontGlyphRangesBuilder builder;
    builder.AddText("ąĄćĆęĘńŃśŚźŹżŻóÓłŁ");
    builder.BuildRanges(&ranges);
  }
  return ranges.Data;
}

void add_ui_fonts(const imgui_extra_settings& settings) {
  ImGuiIO& io = GetIO();
  ImFontAtlas& atlas = *io.Fonts;
  const float s = settings.ui_scaling;
  const float base = s * base_points;
  const float k = small_font_scale(settings.small_factor);
  const bool polish = settings.polish_font_size != 0 && settings.polish_font_data != nullptr;
  const bool cjk = settings.cjk_font_size != 0 && settings.cjk_font_data != nullptr;
  const unsigned char* icons = kavo::fontawesome5_pro_regular_400::get_fontawesome5_pro_regular_4000_data();
  const int icons_size = static_cast<int>(kavo::fontawesome5_pro_regular_400::get_fontawesome5_pro_regular_4000_size());

  const ImWchar* latin = kept_ranges(polish ? "latin+pl" : "latin", atlas.GetGlyphRangesDefault(), nullptr, polish);
  const ImWchar* ascii = kept_ranges(polish ? "ascii+pl" : "ascii", ascii_ranges, nullptr, polish);
  const ImWchar* cjk_ranges =
      cjk ? kept_ranges("cjk:" + settings.cjk_glyph_text, atlas.GetGlyphRangesDefault(), settings.cjk_glyph_text.c_str(), false)
          : nullptr;

  const variant_plan plans[] = {
      {ui_font_family::regular, base, "Loading Helvetica font 12pt..."},
      {ui_font_family::regular, base * k, nullptr},
      {ui_font_family::regular, base * 1.375f, nullptr},
      {ui_font_family::condensed, base, "Loading Helvetica Neue condensed font 12pt..."},
      {ui_font_family::condensed, base * k * 1.25f, nullptr},
      {ui_font_family::bold, base, "Loading Helvetica Bold font..."},
  };

  ImVector<ui_font_variant>& variants = variants_by_context()[GetCurrentContext()];
  variants.clear();
  bool cjk_owned = false;
  for (const variant_plan& plan : plans) {
    bool duplicate = false;
    for (const ui_font_variant& v : variants) duplicate = duplicate || (v.family == plan.family && std::fabs(v.size - plan.size) < 0.01f);
    if (duplicate) continue;
    if (plan.log_text != nullptr) kavo::core::log()->debug("{}", plan.log_text);
    const ImWchar* ranges = plan.family == ui_font_family::bold ? ascii : latin;
    ImFont* font = add_face(atlas, face_of(plan.family), plan.size, ranges);
    // Every face the UI draws with gets the letters and icons of the language: a glyph merged into one
    // face alone would show as a fallback box in the others.
    if (polish) {
      merge(atlas, const_cast<unsigned char*>(settings.polish_font_data), settings.polish_font_size,
            plan.size * extra_face_ratio, polish_glyph_ranges(), false);
    }
    if (cjk) {
      merge(atlas, settings.cjk_font_data, settings.cjk_font_size, plan.size * extra_face_ratio, cjk_ranges, !cjk_owned);
      cjk_owned = true;  // the atlas frees the buffer once, through its first source
    }
    if (icons != nullptr) {
      const float ratio = plan.family == ui_font_family::condensed ? condensed_icon_ratio : icon_ratio;
      merge(atlas, const_cast<unsigned char*>(icons), icons_size, plan.size * ratio, icon_ranges, false,
            icon_min_advance * plan.size / base);
    }
    variants.push_back({plan.family, font, plan.size});
  }
  if (!cjk && settings.cjk_font_data != nullptr) IM_FREE(settings.cjk_font_data);

  io.FontDefault = variants[0].font;
  for (const ui_font_variant& v : variants) {
    if (v.size != base) continue;
    if (v.family == ui_font_family::condensed) g_condensed_fonts[GetCurrentContext()] = v.font;
    if (v.family == ui_font_family::bold) g_bold_fonts[GetCurrentContext()] = v.font;
  }
}

const ImVector<ui_font_variant>& ui_font_variants() {
  static const ImVector<ui_font_variant> none;
  auto found = variants_by_context().find(GetCurrentContext());
  if (found == variants_by_context().end() || found->second.empty()) return none;
  // Entries are never pruned: a context made at the address of a destroyed one, without a set-up of
  // its own, must not push the old context's freed fonts.
  if (!GetIO().Fonts->Fonts.contains(found->second[0].font)) return none;
  return found->second;
}

ui_font_family family_of(const ImFont* font) {
  for (const ui_font_variant& v : ui_font_variants()) {
    if (v.font == font) return v.family;
  }
  return ui_font_family::regular;
}

void push_font_at_size(ui_font_family family, float size) {
  ImGuiContext& g = *GetCurrentContext();
  ImFont* nearest = nullptr;
  float nearest_size = 0.0f;
  for (const ui_font_variant& v : ui_font_variants()) {
    if (v.family != family) continue;
    if (nearest == nullptr || std::fabs(v.size - size) < std::fabs(nearest_size - size)) {
      nearest = v.font;
      nearest_size = v.size;
    }
  }
  if (nearest == nullptr) {
    nearest = GetFont();
    nearest_size = nearest->FontSize;
  }
  PushFont(nearest);
  if (std::fabs(nearest_size - size) < 0.001f) return;
  // The atlas holds fixed sizes; the font-size override draws the nearest one scaled. PopFont restores
  // the sizes from the font below.
  g.FontBaseSize = ImMax(1.0f, g.IO.FontGlobalScale * size * nearest->Scale);
  g.FontSize = g.CurrentWindow != nullptr ? g.CurrentWindow->CalcFontSize() : 0.0f;
  g.DrawListSharedData.FontSize = g.FontSize;
}

}  // namespace ImGui
