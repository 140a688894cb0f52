#pragma once
// A kavo::app whose every call is recorded and can be scripted, and the surroundings a run of the shell
// needs in a test: a private XDG_RUNTIME_DIR (the service socket), a small window, and UI slots of the
// test's choice, put back afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "system/app/app.h"
#include "system/app_linux_gl/ui/window_ui_hooks.h"
#include "tests/support/temp_dir.h"

namespace kavo::test {

class scripted_app : public kavo::app {
 public:
  std::vector<std::string> calls;  // on_entry, init, shutdown, on_exit (not draw)
  int draws = 0;
  std::function<void(scripted_app&)> on_init;
  std::function<void(scripted_app&)> on_draw;  // every draw()
  std::function<void(scripted_app&)> on_shutdown;
  std::function<void(scripted_app&)> on_exit_call;
  double idle_timeout = 0.0;
  // The secondary window's stored state.
  bool secondary_open = false;
  fbstring secondary_geometry;
  std::vector<bool> saved_open;

  bool on_entry() override {
    calls.push_back("on_entry");
    return true;
  }
  bool init() override {
    calls.push_back("init");
    if (on_init) on_init(*this);
    return true;
  }
  void draw() override {
    ++draws;
    if (on_draw) on_draw(*this);
  }
  void shutdown() override {
    calls.push_back("shutdown");
    if (on_shutdown) on_shutdown(*this);
  }
  void on_exit() override {
    calls.push_back("on_exit");
    if (on_exit_call) on_exit_call(*this);
  }
  double idle_wait_timeout_seconds() const override { return idle_timeout; }
  void save_secondary_window_open(bool open) override { saved_open.push_back(open); secondary_open = open; }
  bool get_secondary_window_open() const override { return secondary_open; }
  void save_secondary_window_geometry(const fbstring& geometry) override { secondary_geometry = geometry; }
  fbstring get_secondary_window_geometry() const override { return secondary_geometry; }
};

// Ends the run `after` the first draw: quit() from draw, as a user's Quit would.
void quit_after(scripted_app& app, std::chrono::milliseconds after);

kavo::app_settings small_window(const char* title, int width = 320, int height = 180);

// A private runtime folder for the run's service socket, and the UI slots a test chose; both are put
// back when the scope ends.
class shell_run_scope {
 public:
  explicit shell_run_scope(kavo::shell::window_ui_hooks hooks = {});
  ~shell_run_scope();
  shell_run_scope(const shell_run_scope&) = delete;
  shell_run_scope& operator=(const shell_run_scope&) = delete;

 private:
  temp_dir runtime_;
  std::optional<std::string> saved_runtime_;
};

// A painter for the render slot: four quadrants, red top left, green top right, blue bottom left,
// white bottom right, drawn into the frame's target as every texture holds rows (top row first).
bool paint_quadrants(ImGuiContext*, kavo::system::gl_command_buffer*, const ImGui_ImplKavoGL_Target& target);
// 0xRRGGBB of the quadrant holding (x, y) of a width x height picture, y from the top.
uint32_t quadrant_colour(int x, int y, int width, int height);

}  // namespace kavo::test
