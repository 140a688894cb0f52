// The shell with its Dear ImGui UI, driven by xdotool as a user would: a window with a frame counter,
// a button and a text field is upright in the X server's picture, a click presses the button and typed
// text reaches the field; with an idle timeout of 0.1 s the window draws about ten frames a second when
// idle and at its full rate while the mouse button is held on an item.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <imgui.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "system/app_linux_gl/shell_state.h"
#include "tests/app_x11/shell_test_app.h"
#include "tests/support/child_process.h"
#include "tests/support/prerequisite.h"

namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

constexpr int width = 480;
constexpr int height = 360;

uint32_t pixel_at(unsigned long window, int x, int y) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 0;
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  const uint32_t rgb = image != nullptr ? static_cast<uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF) : 0;
  if (image != nullptr) XDestroyImage(image);
  XCloseDisplay(display);
  return rgb;
}

// One step of the script at a time, each a command run beside the loop, the next once it has ended
// and its pause has passed; the loop keeps drawing meanwhile.
struct ui_driver {
  struct step {
    std::function<std::vector<std::string>()> command;  // empty: only the pause
    std::chrono::milliseconds pause;
    std::function<void()> after;
  };
  std::vector<step> steps;
  size_t next = 0;
  kavo::test::background_child child;
  bool running = false;
  steady::time_point pause_until{};

  bool done() const { return next >= steps.size() && !running; }
  void turn() {
    if (running) {
      if (child.running()) return;
      running = false;
      if (steps[next - 1].after) steps[next - 1].after();
      pause_until = steady::now() + steps[next - 1].pause;
    }
    if (next >= steps.size() || steady::now() < pause_until) return;
    const step& s = steps[next++];
    if (s.command) {
      kavo::test::child_options options;
      options.argv = s.command();
      child.start(options);
      running = true;
    } else {
      if (s.after) s.after();
      pause_until = steady::now() + s.pause;
    }
  }
};

class ui_app final : public kavo::test::scripted_app {
 public:
  int presses = 0;
  char text[64] = {};
  ImVec2 button_centre;
  ImVec2 field_centre;
  ui_driver driver;

  void draw() override {
    ++draws;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("Shell UI", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize);
    ImGui::Text("frames %d, presses %d", draws, presses);
    if (ImGui::Button("Press me", ImVec2(160, 40))) ++presses;
    button_centre = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                           (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
    ImGui::InputText("field", text, sizeof text);
    field_centre = ImVec2(ImGui::GetItemRectMin().x + 40, (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
    ImGui::End();
    driver.turn();
    if (driver.done()) quit();
  }
};

std::string window_id() { return std::to_string(kavo::shell::g_shell.main_thread.g_main_wnd_ref.window); }
std::string at(float v) { return std::to_string(static_cast<int>(v)); }

TEST(shell_ui, clicks_and_typing_reach_the_ui_and_idle_pacing_follows_interaction) {
  KAVO_REQUIRE_PREREQUISITE(std::getenv("DISPLAY") != nullptr && access("/usr/bin/xdotool", X_OK) == 0,
                            "an X display and xdotool", "run under scripts/with_xvfb.sh; scripts/setup.sh installs xdotool");
  kavo::test::shell_run_scope scope(kavo::shell::dear_imgui_window_ui());
  ui_app app;
  app.idle_timeout = 0.1;
  int presses_after_click = -1;
  uint32_t title_bar = 0;
  uint32_t below_ui = 0xFFFFFF;
  int idle_start = 0;
  int idle_frames = -1;
  int held_start = 0;
  int held_frames = -1;
  auto xdotool = [](std::vector<std::string> args) {
    return [args]() {
      std::vector<std::string> argv = {"xdotool"};
      argv.insert(argv.end(), args.begin(), args.end());
      return argv;
    };
  };
  app.driver.steps = {
      {{}, 500ms, {}},
      {[] { return std::vector<std::string>{"xdotool", "windowfocus", "--sync", window_id()}; }, 100ms, {}},
      {[&] { return std::vector<std::string>{"xdotool", "mousemove", "--window", window_id(), at(app.button_centre.x),
                                             at(app.button_centre.y), "click", "1"}; },
       300ms, [&] { presses_after_click = app.presses; }},
      {[&] { return std::vector<std::string>{"xdotool", "mousemove", "--window", window_id(), at(app.field_centre.x),
                                             at(app.field_centre.y), "click", "1"}; },
       300ms, {}},
      {xdotool({"type", "--delay", "40", "abc"}), 300ms, {}},
      // Idle: a click beside the UI window ends the text input; then no input for a second.
      {[] { return std::vector<std::string>{"xdotool", "mousemove", "--window", window_id(), "440", "340", "click", "1"}; },
       500ms, {}},
      {{}, 1000ms, [&] { idle_start = app.draws; }},
      {{}, 0ms, [&] {
         idle_frames = app.draws - idle_start;
         title_bar = pixel_at(kavo::shell::g_shell.main_thread.g_main_wnd_ref.window, 200, 5);
         below_ui = pixel_at(kavo::shell::g_shell.main_thread.g_main_wnd_ref.window, 200, height - 20);
       }},
      // Held on the button: the UI has an active item.
      {[&] { return std::vector<std::string>{"xdotool", "mousemove", "--window", window_id(), at(app.button_centre.x),
                                             at(app.button_centre.y), "mousedown", "1"}; },
       200ms, {}},
      {{}, 1000ms, [&] { held_start = app.draws; }},
      {{}, 0ms, [&] { held_frames = app.draws - held_start; }},
      {xdotool({"mouseup", "1"}), 100ms, {}},
  };
  kavo::app::run(app, kavo::test::small_window("shell ui", width, height));

  EXPECT_EQ(presses_after_click, 1) << "one click, one press";
  EXPECT_STREQ(app.text, "abc");
  EXPECT_NE(title_bar, 0u) << "the UI window's title bar is at the top of the X window";
  EXPECT_EQ(below_ui, 0u) << "below the UI window the frame is black";
  EXPECT_GE(idle_frames, 3) << "idle: about 10 frames in a second";
  EXPECT_LE(idle_frames, 16) << "idle: about 10 frames in a second";
  EXPECT_GE(held_frames, 30) << "held on an item: the full rate";
}

}  // namespace
