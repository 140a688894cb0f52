#pragma once
// The gallery's one window: a GLFW window with the GPU system on its GL context, a drawable, and a UI
// context fed by the shell's UI platform layer and drawn by its GL renderer, as a shell window is.
#include <GLFW/glfw3.h>

#include <memory>
#include <string>

#include "system/backends/gl_drawable.h"
#include "system/backends/glfw_context_provider.h"

struct ImGuiContext;

namespace kavo::system {
struct gl_command_queue;
}

namespace kavo::gallery {

struct gallery_window {
  GLFWwindow* window = nullptr;
  std::unique_ptr<kavo::system::gl_context_provider> provider;
  kavo::system::gl_command_queue* queue = nullptr;
  kavo::system::gl_drawable drawable;
  ImGuiContext* ui = nullptr;
};

// False, with one line on stderr, when any step fails (what was made is released by close_window).
bool open_window(gallery_window& w, int width, int height, const char* title);
void close_window(gallery_window& w);
// One UI frame around `draw`, rendered and shown.
template <typename Draw>
void run_frame(gallery_window& w, Draw&& draw);
// The last frame's picture as an RGBA PNG file.
bool write_screenshot(const gallery_window& w, const std::string& path);

// Out of line: the calls around the application's drawing.
void begin_frame(gallery_window& w);
void end_frame(gallery_window& w);

template <typename Draw>
void run_frame(gallery_window& w, Draw&& draw) {
  begin_frame(w);
  draw();
  end_frame(w);
}

}  // namespace kavo::gallery
