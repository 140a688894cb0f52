// A window under X presents one frame: a worker's hidden-window context writes the test image, the
// main context copies it into the offscreen drawable and presents it with the flipped blit; what the
// X server shows in the window must be the right way up.
#include <gtest/gtest.h>

#include <epoxy/gl.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <cstdlib>
#include <thread>
#include <vector>

#include "system/backends/gl_backend_context.h"
#include "system/backends/gl_command_buffer.h"
#include "system/backends/gl_drawable.h"
#include "system/backends/gl_texture_storage.h"
#include "system/backends/gl_thread_context.h"
#include "system/backends/glfw_context_provider.h"
#include "system/gpu/system_globals.h"
#include "tests/support/prerequisite.h"

namespace {
using namespace kavo::system;

constexpr int width = 64;
constexpr int height = 48;

struct quadrant {
  const char* name;
  int x, y;           // a pixel inside it, y from the top
  uint32_t rgb;       // as X reports it, 0xRRGGBB
};
// Top-left red, top-right green, bottom-left blue, bottom-right white.
constexpr quadrant quadrants[] = {{"top left", 8, 8, 0xFF0000},
                                  {"top right", width - 8, 8, 0x00FF00},
                                  {"bottom left", 8, height - 8, 0x0000FF},
                                  {"bottom right", width - 8, height - 8, 0xFFFFFF}};

// BGRA8 rows, top row first, as every texture of the system holds them.
std::vector<uint8_t> test_image() {
  std::vector<uint8_t> bgra(width * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool right = x >= width / 2;
      const bool bottom = y >= height / 2;
      const uint32_t rgb = quadrants[(bottom ? 2 : 0) + (right ? 1 : 0)].rgb;
      uint8_t* pixel = &bgra[(y * width + x) * 4];
      pixel[0] = rgb & 0xFF;
      pixel[1] = (rgb >> 8) & 0xFF;
      pixel[2] = (rgb >> 16) & 0xFF;
      pixel[3] = 0xFF;
    }
  }
  return bgra;
}

bool window_shows_test_image(Display* display, Window window) {
  XImage* image = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  bool all = true;
  for (const quadrant& q : quadrants) all = all && (XGetPixel(image, q.x, q.y) & 0xFFFFFF) == q.rgb;
  XDestroyImage(image);
  return all;
}

TEST(window_present, frame_through_the_offscreen_drawable_shows_the_right_way_up) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr && glfwInit() == GLFW_TRUE);
  apply_glfw_context_hints();
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(width, height, "window_present", nullptr, nullptr);
  glfwDefaultWindowHints();
  ASSERT_NE(window, nullptr);
  auto provider = create_glfw_context_provider(window);
  ASSERT_TRUE(gl_bind_thread_context(*provider, provider->main_context()));
  gl_command_queue* main_queue = new_command_queue_backend("main");
  system_desc desc;
  desc.device = provider.get();
  desc.command_queue = main_queue;
  desc.app_thread = pthread_self();
  get_globals()->main_thread = pthread_self();
  system_init_backend(desc);

  // The worker's context is a hidden window, made here on the main thread as GLFW requires.
  gl_context* worker_context = provider->create_shared_context("uploader");
  ASSERT_NE(worker_context, nullptr);
  const std::vector<uint8_t> image = test_image();
  uint32_t uploaded = 0;
  std::thread worker([&] {
    ASSERT_TRUE(gl_bind_thread_context(*provider, worker_context));
    gl_command_queue* queue = new_command_queue_backend("uploader");
    gl_command_buffer* buffer = new_command_buffer_backend(queue, "upload");
    texture_desc upload;
    upload.width = width;
    upload.height = height;
    upload.pixel_format = texture::BGRA8;
    upload.data = {const_cast<uint8_t*>(image.data()), image.size()};
    uploaded = create_native_texture_backend(upload);
    commit_command_buffer(buffer);
    EXPECT_TRUE(wait_until_completed(buffer));
    release_command_queue_backend(queue);
    gl_unbind_thread_context(*provider);
  });
  worker.join();
  provider->destroy_context(worker_context);
  ASSERT_NE(uploaded, 0u);

  gl_drawable drawable;
  ASSERT_TRUE(create_drawable_backend(drawable, width, height));
  glCopyImageSubData(uploaded, GL_TEXTURE_2D, 0, 0, 0, 0, drawable.texture, GL_TEXTURE_2D, 0, 0, 0, 0, width, height, 1);

  kavo::fbvector<uint8_t> screenshot;
  ASSERT_TRUE(read_drawable_backend(drawable, screenshot));
  EXPECT_EQ(std::vector<uint8_t>(screenshot.begin(), screenshot.end()), image) << "the drawable keeps rows top first";

  Display* display = glfwGetX11Display();
  const Window native = glfwGetX11Window(window);
  bool shown = false;
  // A window manager-less server may map the window a little after the first swap.
  for (int attempt = 0; attempt < 50 && !shown; ++attempt) {
    int fb_width = 0;
    int fb_height = 0;
    glfwGetFramebufferSize(window, &fb_width, &fb_height);
    ASSERT_TRUE(present_drawable_backend(drawable, fb_width, fb_height));
    glfw_swap_buffers(provider->main_context());
    glFinish();
    glfwPollEvents();
    XSync(display, False);
    shown = window_shows_test_image(display, native);
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(shown) << "the window must show red top left, green top right, blue bottom left, white bottom right";

  release_drawable_backend(drawable);
  release_native_texture_backend(uploaded);
  stop_completion_backend();
  release_command_queue_backend(main_queue);
  get_globals()->device = nullptr;
  get_globals()->command_queue = nullptr;
  gl_unbind_thread_context(*provider);
  provider.reset();
  glfwDestroyWindow(window);
  glfwTerminate();
}

}  // namespace
