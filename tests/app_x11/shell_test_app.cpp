/*
 * Prepares and steers a shell run through process-wide state and the application's draw callback.
 * A shell_run_scope swaps XDG_RUNTIME_DIR and the UI slots, so it must be built before the run and
 * outlive it. The painter and quadrant_colour split the picture alike, so a test can check pixels
 * against the same rule.
 */
#include "tests/app_x11/shell_test_app.h"

#include <epoxy/gl.h>

#include <cstdlib>

namespace kavo::test {

void quit_after(scripted_app& app, std::chrono::milliseconds after) {
  // Shared because copying a std::function copies its callable: the copies then agree on one
  // start, set at the first draw so that opening the window isn't counted. An on_draw assigned
  // later would replace this timer.
  const auto start = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
  auto previous = app.on_draw;
  app.on_draw = [start, after, previous](scripted_app& a) {
    if (previous) previous(a);
    const auto now = std::chrono::steady_clock::now();
    if (!start->has_value()) *start = now;
    if (now - **start >= after) a.quit();
  };
}

kavo::app_settings small_window(const char* title, int width, int height) {
  kavo::app_settings settings;
  settings.title = title;
  settings.x = 40;
  settings.y = 200;
  settings.width = width;
  settings.height = height;
  settings.secondary_window = false;
  return settings;
}

shell_run_scope::shell_run_scope(kavo::shell::window_ui_hooks hooks) {
  if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_runtime_ = old;
  setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
  kavo::shell::set_window_ui(std::move(hooks));
}

shell_run_scope::~shell_run_scope() {
  // Installs the Dear ImGui slots whatever was there before, so an inner scope doesn't bring back
  // an outer one's hooks.
  kavo::shell::set_window_ui(kavo::shell::dear_imgui_window_ui());
  if (saved_runtime_) {
    setenv("XDG_RUNTIME_DIR", saved_runtime_->c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
}

uint32_t quadrant_colour(int x, int y, int width, int height) {
  const bool right = x >= width / 2;
  const bool bottom = y >= height / 2;
  static constexpr uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  return colours[(bottom ? 2 : 0) + (right ? 1 : 0)];
}

bool paint_quadrants(ImGuiContext*, kavo::system::gl_command_buffer*, const ImGui_ImplKavoGL_Target& target) {
  if (target.texture == 0) return false;
  const int half_w = target.width / 2;
  const int half_h = target.height / 2;
  struct part {
    int x, y, w, h;
  };
  // The right and bottom parts take the odd pixel: width 5 splits into 2 and 3. A 1x1 target
  // halves to 0, leaving only the last part, white.
  const part parts[4] = {{0, 0, half_w, half_h},
                         {half_w, 0, target.width - half_w, half_h},
                         {0, half_h, half_w, target.height - half_h},
                         {half_w, half_h, target.width - half_w, target.height - half_h}};
  for (const part& p : parts) {
    const uint32_t rgb = quadrant_colour(p.x, p.y, target.width, target.height);
    const float colour[4] = {((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f, 1.0f};
    if (p.w > 0 && p.h > 0)
      glClearTexSubImage(target.texture, 0, p.x, p.y, 0, p.w, p.h, 1, GL_RGBA, GL_FLOAT, colour);
  }
  return true;
}

}  // namespace kavo::test
