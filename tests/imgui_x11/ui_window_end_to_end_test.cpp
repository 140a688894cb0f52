// A window's UI end to end under X: the window UI calls on a GLFW window with our renderer, a button
// clicked and "abc" typed into a text field by xdotool, as a user would.
#include <gtest/gtest.h>

#include <epoxy/gl.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <stb_image_write.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "system/backends/gl_backend_context.h"
#include "system/backends/gl_command_buffer.h"
#include "system/backends/gl_drawable.h"
#include "system/backends/gl_thread_context.h"
#include "system/backends/glfw_context_provider.h"
#include "system/gpu/system_globals.h"
#include "system/imgui/imgui_window.h"
#include "tests/support/child_exit.h"
#include "tests/support/prerequisite.h"

namespace {

using namespace kavo::system;
using kavo::test::exits_zero;

// Runs a real window and lets xdotool, a separate process, send it X input. ui_window::frame polls
// that input, builds the UI, renders it into the drawable, presents and swaps; it also records
// where the widgets lie, which gives the test its click positions. Frames and xdotool are run from
// the same thread, so input sent by a command is handled only when frames run again, and every
// input step is followed by a span of them.
bool have_program(const char* name) {
  return static_cast<bool>(exits_zero({"sh", "-c", std::string("command -v ") + name + " >/dev/null"}));
}

// Only the provider is released by its member; the window, queue, drawable and UI are released by
// hand at the end of the test, in an order that matters.
struct ui_window {
  GLFWwindow* window = nullptr;
  std::unique_ptr<gl_context_provider> provider;
  gl_command_queue* queue = nullptr;
  gl_drawable drawable;
  ImGuiContext* ui = nullptr;
  int counter = 0;
  int frames = 0;
  char text[64] = {};
  ImVec2 button_centre, field_centre;

  void frame() {
    glfwPollEvents();
    gl_command_buffer* buffer = new_command_buffer_backend(queue, "frame");
    kavo::ui::begin_window_ui_frame(ui, kavo::ui::drawable_target(drawable));
    // The UI window fills the 400 by 300 GLFW window from its origin, so ImGui positions can serve
    // as xdotool's window-relative ones. NoMove keeps a click from dragging it.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("End to end", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize);
    ImGui::Text("frames %d, presses %d", ++frames, counter);
    if (ImGui::Button("Press me", ImVec2(160, 40))) ++counter;
    // GetItemRect describes the last item submitted, so this has to stand between the button and
    // the text field.
    button_centre = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                           (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
    ImGui::InputText("field", text, sizeof text);
    // The item's rectangle takes in the label to the right of the field, so x is counted from the
    // left edge and not taken from the middle.
    field_centre = ImVec2(ImGui::GetItemRectMin().x + 40, (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
    ImGui::End();
    kavo::ui::render_window_ui(ui, buffer, kavo::ui::drawable_target(drawable));
    commit_command_buffer(buffer);
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    present_drawable_backend(drawable, width, height);
    glfw_swap_buffers(provider->main_context());
  }
  // The deadline is checked between frames, so the last frame may end after it.
  void frames_for(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) frame();
  }
};

TEST(ui_window, a_button_clicked_and_text_typed_with_xdotool_reach_the_ui) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr && glfwInit() == GLFW_TRUE);
  KAVO_REQUIRE_PREREQUISITE(have_program("xdotool"), "xdotool", "scripts/setup.sh installs it");
  ui_window w;
  apply_glfw_context_hints();
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  w.window = glfwCreateWindow(400, 300, "ui end to end", nullptr, nullptr);
  glfwDefaultWindowHints();
  ASSERT_NE(w.window, nullptr);
  w.provider = create_glfw_context_provider(w.window);
  ASSERT_TRUE(gl_bind_thread_context(*w.provider, w.provider->main_context()));
  w.queue = new_command_queue_backend("main");
  system_desc desc;
  desc.device = w.provider.get();
  desc.command_queue = w.queue;
  desc.app_thread = pthread_self();
  get_globals()->main_thread = pthread_self();
  system_init_backend(desc);
  int width = 0, height = 0;
  // The drawable is made once, in the size of the framebuffer in pixels; the window is not
  // resizable, so the two keep matching.
  glfwGetFramebufferSize(w.window, &width, &height);
  ASSERT_TRUE(create_drawable_backend(w.drawable, width, height));
  kavo::ui::window_ui_desc ui_desc;
  w.ui = kavo::ui::create_window_ui(ui_desc);
  ASSERT_NE(w.ui, nullptr);
  ASSERT_TRUE(kavo::ui::attach_window_ui(w.ui, w.window));

  // Until a frame has run, button_centre and field_centre are zero and there is nothing to aim at.
  w.frames_for(std::chrono::milliseconds(300));
  const std::string id = std::to_string(glfwGetX11Window(w.window));
  auto at = [](float v) { return std::to_string(static_cast<int>(v)); };
  // The typing below names no window and goes to whichever has the focus, so this waits until the
  // focus has arrived.
  ASSERT_TRUE(exits_zero({"xdotool", "windowfocus", "--sync", id}));
  ASSERT_TRUE(
      exits_zero({"xdotool", "mousemove", "--window", id, at(w.button_centre.x), at(w.button_centre.y), "click", "1"}));
  // Press and release may both be waiting for the same poll; the span leaves frames enough for
  // each to be seen.
  w.frames_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(
      exits_zero({"xdotool", "mousemove", "--window", id, at(w.field_centre.x), at(w.field_centre.y), "click", "1"}));
  w.frames_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(exits_zero({"xdotool", "type", "--delay", "40", "abc"}));
  // Waits for the text itself and not for a fixed time: a slow machine gets up to ten seconds, a
  // fast one goes on at once.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::string(w.text) != "abc" && std::chrono::steady_clock::now() < limit) w.frames_for(std::chrono::milliseconds(50));
  // A few more frames let a surplus press or character show up before the exact checks.
  w.frames_for(std::chrono::milliseconds(100));

  EXPECT_EQ(w.counter, 1) << "one click, one press";
  EXPECT_STREQ(w.text, "abc");

  if (const char* dir = std::getenv("KAVO_TEST_SCREENSHOT_DIR")) {
    kavo::fbvector<uint8_t> bgra;
    ASSERT_TRUE(read_drawable_backend(w.drawable, bgra));
    // The drawable is read back as BGRA and the PNG writer expects RGBA, so red and blue change
    // places.
    for (size_t i = 0; i + 3 < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
    stbi_write_png((std::string(dir) + "/ui_window_end_to_end.png").c_str(), w.drawable.width, w.drawable.height, 4,
                   bgra.data(), w.drawable.width * 4);
  }

  // The UI, drawable and queue go while the GL context is still bound. The globals are cleared
  // before the provider is destroyed, and the window goes last because the provider was created on
  // it.
  kavo::ui::destroy_window_ui(w.ui);
  release_drawable_backend(w.drawable);
  stop_completion_backend();
  release_command_queue_backend(w.queue);
  get_globals()->device = nullptr;
  get_globals()->command_queue = nullptr;
  gl_unbind_thread_context(*w.provider);
  w.provider.reset();
  glfwDestroyWindow(w.window);
}

}  // namespace
