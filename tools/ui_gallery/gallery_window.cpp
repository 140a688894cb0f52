/*
 * Brings up a GLFW window with a GL context, the GPU system and a UI, runs frames on it and reads
 * the picture back. A frame goes from begin_frame, which puts a new command buffer in
 * g_frame_buffer, through the caller's drawing to end_frame, which renders into the drawable,
 * commits, presents and swaps. As g_frame_buffer holds one frame, the two calls must alternate.
 */
#include "tools/ui_gallery/gallery_window.h"

#include <pthread.h>
#include <stb_image_write.h>

#include <cstdio>
#include <utility>

#include "system/backends/gl_backend_context.h"
#include "system/backends/gl_command_buffer.h"
#include "system/backends/gl_thread_context.h"
#include "system/gpu/system_globals.h"
#include "system/imgui/imgui_window.h"

namespace kavo::gallery {
namespace {

using namespace kavo::system;

gl_command_buffer* g_frame_buffer = nullptr;  // the frame being drawn; main thread

bool fail(const char* what) {
  std::fprintf(stderr, "kavo-ui-gallery: %s\n", what);
  return false;
}

}  // namespace

bool open_window(gallery_window& w, int width, int height, const char* title) {
  apply_glfw_context_hints();
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  w.window = glfwCreateWindow(width, height, title, nullptr, nullptr);
  // Resets the hints so that the fixed size does not carry over to windows created later.
  glfwDefaultWindowHints();
  if (w.window == nullptr) return fail("no window");
  w.provider = create_glfw_context_provider(w.window);
  if (!w.provider || !gl_bind_thread_context(*w.provider, w.provider->main_context())) return fail("no GL context");
  w.queue = new_command_queue_backend("main");
  system_desc desc;
  desc.device = w.provider.get();
  desc.command_queue = w.queue;
  desc.app_thread = pthread_self();
  get_globals()->main_thread = pthread_self();
  system_init_backend(desc);
  // Framebuffer pixels, which can outnumber window units on a scaled display; the drawable is
  // sized by them.
  int fb_width = 0;
  int fb_height = 0;
  glfwGetFramebufferSize(w.window, &fb_width, &fb_height);
  if (!create_drawable_backend(w.drawable, fb_width, fb_height)) return fail("no drawable");
  kavo::ui::window_ui_desc ui_desc;
  w.ui = kavo::ui::create_window_ui(ui_desc);
  if (w.ui == nullptr) return fail("the UI renderer did not start");
  if (!kavo::ui::attach_window_ui(w.ui, w.window)) return fail("the UI platform layer did not start");
  return true;
}

// Also runs after a failed open_window, hence the null tests. The order undoes the opening: the
// UI, drawable and queue go before the context is unbound, and the window goes last.
void close_window(gallery_window& w) {
  if (w.ui != nullptr) kavo::ui::destroy_window_ui(w.ui);
  w.ui = nullptr;
  if (w.provider) {
    release_drawable_backend(w.drawable);
    stop_completion_backend();
    if (w.queue != nullptr) release_command_queue_backend(w.queue);
    // The provider went into the system as a raw pointer, so the globals are cleared before reset
    // destroys it.
    get_globals()->device = nullptr;
    get_globals()->command_queue = nullptr;
    gl_unbind_thread_context(*w.provider);
    w.provider.reset();
  }
  if (w.window != nullptr) glfwDestroyWindow(w.window);
  w.window = nullptr;
}

void begin_frame(gallery_window& w) {
  g_frame_buffer = new_command_buffer_backend(w.queue, "gallery frame");
  kavo::ui::begin_window_ui_frame(w.ui, kavo::ui::drawable_target(w.drawable));
}

void end_frame(gallery_window& w) {
  kavo::ui::render_window_ui(w.ui, g_frame_buffer, kavo::ui::drawable_target(w.drawable));
  commit_command_buffer(g_frame_buffer);
  g_frame_buffer = nullptr;
  int width = 0;
  int height = 0;
  glfwGetFramebufferSize(w.window, &width, &height);
  present_drawable_backend(w.drawable, width, height);
  glfw_swap_buffers(w.provider->main_context());
}

bool write_screenshot(const gallery_window& w, const std::string& path) {
  kavo::fbvector<uint8_t> pixels;
  if (!read_drawable_backend(w.drawable, pixels)) return fail("the drawable could not be read");
  // Swaps the first and third byte of each pixel: 10 20 30 255 becomes 30 20 10 255. The bound is
  // written i + 3 < size() because size() - 3 would wrap on an empty buffer.
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);  // blue first to RGBA
  const std::string partial = path + ".partial";
  if (stbi_write_png(partial.c_str(), w.drawable.width, w.drawable.height, 4, pixels.data(), w.drawable.width * 4) == 0)
    return fail("the screenshot could not be written");
  // Whole or not at all: a reader waiting for the file never sees half of it.
  return std::rename(partial.c_str(), path.c_str()) == 0;
}

}  // namespace kavo::gallery
