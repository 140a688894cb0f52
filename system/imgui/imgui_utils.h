#pragma once
// The system's additions to Dear ImGui: the set-up that gives a fresh UI context its fonts, palette and
// scale, and the helper functions and widgets the panels draw with. Everything here runs on the main
// thread; the drawing functions run inside a UI frame of the current context.
#include <imgui.h>

#include <cstdint>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <map>

#include "core/fbstring.h"
#include "system/gpu/resource_id.h"

namespace ImGui {

struct imgui_extra_settings {
  kavo::fbstring ini_path;  // layout file of this UI context
  kavo::fbstring log_path;  // UI log file of this UI context
  bool docking = false;  // no docking in this library version: selects the resize-from-edges setting only
  // TrueType file with the Polish letters; not owned, must outlive the context. Size 0: none.
  const unsigned char* polish_font_data = nullptr;
  int polish_font_size = 0;
  // TrueType file with CJK coverage in a buffer from IM_ALLOC; the font atlas takes ownership. Size 0:
  // none (the buffer, if any, is still freed).
  unsigned char* cjk_font_data = nullptr;
  int cjk_font_size = 0;
  // The texts whose CJK characters the UI shows (the language's catalogue, see
  // kavo::fonts::catalogue_text); they are baked with ASCII and Latin-1 from the CJK face.
  kavo::fbstring cjk_glyph_text;
  float small_factor = 0.0f;
  bool black_background = true;  // windows pure black instead of dark grey
  float ui_scaling = 1.0f;
  bool use_os_menu = true;
};

extern float g_ui_scaling;    // read by Scaled
extern float g_small_factor;  // read by PushSmallFont
extern bool g_use_os_menu;
// The colour behind everything the UI leaves empty: black, or 0.3 grey without black_background. The
// shell clears a window's drawable with it.
extern ImVec4 g_docking_empty_bg;
// Per UI context, never pruned: the texts that IniFilename and LogFilename point into, and the
// condensed and bold faces at base size.
extern std::map<ImGuiContext*, kavo::fbstring> g_ini_paths;
extern std::map<ImGuiContext*, kavo::fbstring> g_log_paths;
extern std::map<ImGuiContext*, ImFont*> g_condensed_fonts;
extern std::map<ImGuiContext*, ImFont*> g_bold_fonts;

// On the current context, before its first NewFrame and after the GL renderer's Init; the caller's
// record is read during the call only.
void InitExtraSettings(const imgui_extra_settings& settings);

// Sizes in UI points, times g_ui_scaling.
float Scaled(float v);
ImVec2 Scaled(float x, float y);
glm::vec2 Scaled(const glm::vec2& v);

// A disabled block for the scope's life, with `tooltip` shown over the last item while it is disabled.
struct Disabler {
  bool disabled = false;
  const char* tooltip = nullptr;  // kept alive by the caller
  Disabler(bool is_disabled, const char* tooltip_text = nullptr);
  ~Disabler();
  Disabler(const Disabler&) = delete;
  Disabler& operator=(const Disabler&) = delete;
  void set_disabled();  // a disabled block the caller pairs with reset()
  void reset();
};

// A texture of the GPU system drawn as an image item (nothing for a handle that does not resolve).
void Image(kavo::system::texture texture, const glm::vec2& size, const glm::vec2& uv0 = {0.0f, 0.0f},
           const glm::vec2& uv1 = {1.0f, 1.0f}, const glm::vec4& tint = {1.0f, 1.0f, 1.0f, 1.0f},
           const glm::vec4& border = {0.0f, 0.0f, 0.0f, 0.0f});

// A texture of the GPU system over [min, max] of `list`, whole and untinted, as a picture that stands
// on screen: the renderer draws it once and copies what it drew on the frames after, until
// `content_key` (the caller's count of changes to the texels), the texture, the rectangle or the target
// change. It must be the first thing drawn in its rectangle: the background list's first image is.
// Nothing for a handle that does not resolve.
void AddStillImage(ImDrawList* list, kavo::system::texture texture, const ImVec2& min, const ImVec2& max,
                   uint64_t content_key);

// Images added to `list` between these two have opaque texels (alpha 1 everywhere), as the display
// processing's pictures do: the renderer draws them without blending and, where one maps texel for
// texel onto the target, at its texels' centres. No-ops without a renderer for the context.
void BeginOpaqueImages(ImDrawList* list);
void EndOpaqueImages(ImDrawList* list);

// Font pushes, relative to the base size (the default face's size); pop with PopFont.
void PushSmallFont(bool condensed = false);
void PushBigFont();
void PushFontScale(float f);
void PushCondensedFont(float f = 1.0f);
void PushBoldFont(float f = 1.0f);

void SettingTooltip(const char* text);

// Widgets and drawing helpers the display application does not call.
void SubtleText(const char* text, float scale = 0.0f);
void DrawSettingsMeterForLastItem(float value, ImU32 fill, float height, float rounding, ImU32 background);
void Gradient(const glm::vec2& size, const glm::vec3& a, const glm::vec3& b, bool horizontal);
void Gradient(const glm::vec2& size, const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, bool horizontal);
void BulletTextWrapped(const char* text, float wrap_width);
void AddTextVertical(ImDrawList* list, const char* text, const glm::vec2& pos, ImU32 colour, float scale,
                     bool default_font);
void BufferingBar(const char* label, float value, const ImVec2& size, const ImU32& background, const ImU32& foreground);
void Spinner(const char* label, float radius, int thickness, const ImU32& colour);
void ToggleButton(const char* label, bool* value);
void Arrow(ImDrawList* list, const glm::vec2& from, const glm::vec2& to, ImU32 colour, float thickness);
void DrawAudioStreamingBars(ImDrawList* list, const glm::vec2& pos, float height, ImU32 colour);
void ImageFit(kavo::system::texture texture);
bool CheckboxEx(const char* label, bool* value, const char* tooltip);
bool SliderIntEx(const char* label, int* value, int min, int max, int default_value, const char* tooltip,
                 const char* format = "%d");
bool SliderFloatEx(const char* label, float* value, float min, float max, float default_value, const char* tooltip,
                   const char* format = "%.3f");
bool ToolButton(const char* id, const char* text, const glm::vec2& size);
bool BeginWindowSheet(const char* title, bool* open, float height = 240.0f);
void EndWindowSheet();
bool CollapsingHeaderWithCheckbox(const char* label, bool* enabled, int flags = 0);
bool CollapsingHeaderWithCheckbox2(const char* label, bool* enabled, ImGuiTreeNodeFlags flags = 0);

}  // namespace ImGui

namespace ImGuiEx {

// What one AddButton keeps between frames; zero-initialised by the caller.
struct btn_ctx {
  float phase = 0.0f;    // drives the colour pulse, in [0, 2 pi)
  float hover = 0.0f;    // fill opacity in [0, 1]
  bool pressed = false;  // a press began on the enabled button and is held
};

// The animated two-colour button: true in the frame in which a press that began on it is released over
// it while `enabled`, the button having stayed enabled from the press to the release.
bool AddButton(const char* label, const glm::vec2& size, btn_ctx& ctx, bool enabled = true);
bool AddButton(const char* label, const glm::vec2& size, btn_ctx& ctx, const glm::vec4& colour_a,
               const glm::vec4& colour_b, bool enabled = true);

}  // namespace ImGuiEx
