#pragma once
// Headless GL for the UI renderer's tests: the frame harness (EGL contexts with upper-left clip
// control, the completion watcher, the render system), render targets the tests read back, and UI
// contexts set up alike for our renderer and for the library's stock OpenGL 3 backend.
#include <epoxy/gl.h>
#include <imgui.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "system/harness/frame_harness.h"
#include "system/imgui/imgui_impl_gl.h"
#include "tests/support/prerequisite.h"

namespace kavo::test {

struct gl_target {
  GLuint texture = 0;
  int width = 0;
  int height = 0;
  uint32_t pixel_format = 0;

  ImGui_ImplKavoGL_Target target() const;
  void clear(float r, float g, float b, float a) const;
  std::vector<uint8_t> rgba8() const;   // rows top first as the texture holds them
  std::vector<float> rgba32f() const;
};

// GL_RGBA8 for system format 22 (RGBA8), GL_RGBA16F for 36 (RGBA16F).
gl_target make_target(int width, int height, uint32_t pixel_format);
void release_target(gl_target& target);

// A 2x2 texture of the given four RGBA colours (top left, top right, bottom left, bottom right).
GLuint make_image_texture(const float (&texels)[4][4], GLenum internal_format);

class ui_gl_fixture {
 public:
  // False (with the reason in `why`) when no GL 4.5 context can be made.
  bool start(std::string& why);
  ~ui_gl_fixture();

  kavo::system::frame_harness harness;
  // Runs `draw` inside one harness frame (command buffers open) and waits for it to complete.
  bool frame(const std::function<void(kavo::system::gl_command_buffer*)>& draw);

 private:
  bool started_ = false;
};

// A UI context with a fixed display and time step and the library's built-in face, so that two of them
// lay out identically; left current.
ImGuiContext* make_ui_context(float width, float height);

#define KAVO_REQUIRE_HEADLESS_GL(fixture)                                                       \
  do {                                                                                          \
    std::string why_;                                                                           \
    KAVO_REQUIRE_PREREQUISITE((fixture).start(why_), "a GL 4.5 context on EGL", why_);          \
  } while (0)

}  // namespace kavo::test
