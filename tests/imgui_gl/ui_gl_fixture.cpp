/*
 * Draws UI frames through the real GL backend into offscreen textures and reads the pixels back
 * for comparison. The fixture runs one draw callback per harness frame, hands it the render
 * system's command buffer and waits for that frame to complete, so a target can be read once the
 * call returns true. Targets and image textures are plain GL objects made by direct GL calls,
 * which need a current GL context on the calling thread.
 */
#include "tests/imgui_gl/ui_gl_fixture.h"

#include <cstdlib>

#include "system/backends/gl_command_buffer.h"
#include "system/gpu/render_system.h"
#include "tests/support/wait_until.h"

namespace kavo::test {

ImGui_ImplKavoGL_Target gl_target::target() const {
  return {texture, pixel_format, width, height, 1};
}

void gl_target::clear(float r, float g, float b, float a) const {
  const float colour[4] = {r, g, b, a};
  glClearTexImage(texture, 0, GL_RGBA, GL_FLOAT, colour);
}

std::vector<uint8_t> gl_target::rgba8() const {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  glFinish();
  glGetTextureImage(texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(pixels.size()), pixels.data());
  return pixels;
}

// The buffer size is passed in bytes, hence the sizeof. Reading floats keeps values above 1 from a
// half-float target, which the 8-bit read would clamp.
std::vector<float> gl_target::rgba32f() const {
  std::vector<float> pixels(static_cast<size_t>(width) * height * 4);
  glFinish();
  glGetTextureImage(texture, 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(pixels.size() * sizeof(float)), pixels.data());
  return pixels;
}

gl_target make_target(int width, int height, uint32_t pixel_format) {
  gl_target t;
  t.width = width;
  t.height = height;
  t.pixel_format = pixel_format;
  glCreateTextures(GL_TEXTURE_2D, 1, &t.texture);
  // Format 36 gets half-float storage and any other value 8-bit. New storage has undefined
  // contents, so the target is cleared to opaque black below.
  glTextureStorage2D(t.texture, 1, pixel_format == 36 ? GL_RGBA16F : GL_RGBA8, width, height);
  t.clear(0, 0, 0, 1);
  return t;
}

void release_target(gl_target& target) {
  if (target.texture != 0) glDeleteTextures(1, &target.texture);
  // Zeroing the name makes a second release do nothing.
  target.texture = 0;
}

GLuint make_image_texture(const float (&texels)[4][4], GLenum internal_format) {
  GLuint texture = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &texture);
  glTextureStorage2D(texture, 1, internal_format, 2, 2);
  glTextureSubImage2D(texture, 0, 0, 0, 2, 2, GL_RGBA, GL_FLOAT, texels);
  glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // The default wrap mode repeats, and linear filtering at an edge would then blend in texels from
  // the opposite side.
  glTextureParameteri(texture, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTextureParameteri(texture, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return texture;
}

bool ui_gl_fixture::start(std::string& why) {
  // The outcome is remembered so that the destructor stops the harness only if it started.
  started_ = kavo::system::start_frame_harness(harness, {});
  if (!started_) why = "scripts/setup.sh installs Mesa's libegl-mesa0 and libgl1-mesa-dri";
  return started_;
}

ui_gl_fixture::~ui_gl_fixture() {
  if (started_) kavo::system::stop_frame_harness(harness);
}

bool ui_gl_fixture::frame(const std::function<void(kavo::system::gl_command_buffer*)>& draw) {
  harness.desc.draw = [&](uint64_t) { draw(kavo::system::render_system::ptr->command_buffer.load()); };
  const bool ran = kavo::system::run_harness_frame(harness);
  // The callback holds a reference to the caller's draw function, so it must not outlive this
  // call.
  harness.desc.draw = nullptr;
  const uint64_t frame = harness.frame_number;
  // False means that the frame did not run or that its completion was not seen in time.
  return ran && wait_until([&] { return harness.last_completed_frame.load() >= frame; });
}

ImGuiContext* make_ui_context(float width, float height) {
  ImGuiContext* context = ImGui::CreateContext();
  ImGui::SetCurrentContext(context);
  ImGuiIO& io = ImGui::GetIO();
  // No layout file is read or written, so runs do not affect each other. The caller owns the
  // context and destroys it.
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(width, height);
  io.DeltaTime = 1.0f / 60.0f;
  ImGui::StyleColorsDark();
  io.Fonts->AddFontDefault();
  return context;
}

}  // namespace kavo::test
