#pragma once
// The faces of one UI context, baked once at set-up (this library version draws text only at sizes its
// atlas holds): the regular face at base, small and big size, the condensed face at base and small size,
// and the bold face, each with the icons, the typographic marks (× and General Punctuation), the Polish
// letters and the CJK glyphs the UI needs merged in.
// A push at another size takes the family's nearest variant and overrides the drawn size.
#include <imgui.h>

#include "core/fbstring.h"

namespace ImGui {

struct imgui_extra_settings;

enum class ui_font_family { regular, condensed, bold };

struct ui_font_variant {
  ui_font_family family = ui_font_family::regular;
  ImFont* font = nullptr;
  float size = 0.0f;  // pixels
};

// The small-font factor: 0.625 below 0, else (min(factor, 1) x 12 + 10) / 16.
float small_font_scale(float small_factor);

// Adds the variants to the current context's atlas and records them; sets FontDefault and the
// condensed and bold registries. Missing faces are replaced by the built-in face, missing icons left out.
void add_ui_fonts(const imgui_extra_settings& settings);

// The current context's variants (empty before add_ui_fonts).
const ImVector<ui_font_variant>& ui_font_variants();
// The family `font` belongs to in the current context; regular for a font of no variant.
ui_font_family family_of(const ImFont* font);
// Pushes the family's variant nearest to `size` pixels and draws at exactly `size`; PopFont undoes both.
void push_font_at_size(ui_font_family family, float size);

// The Polish letters' glyph ranges, built on first use and kept for the life of the process.
const ImWchar* polish_glyph_ranges();

}  // namespace ImGui
