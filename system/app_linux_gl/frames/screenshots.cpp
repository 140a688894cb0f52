/*
 * Keeps the last two captured frames as GPU textures in a ring shared through g_shell and hands
 * the newest one to the render system's callback. take_screenshot writes the entry the ring index
 * points at and then advances the index, so notify_screenshot, called after it, reads the entry
 * just behind.
 */
#include "system/app_linux_gl/frames/screenshots.h"

#include <epoxy/gl.h>

#include "core/log/logger.h"
#include "system/app_linux_gl/shell_state.h"
#include "system/backends/gl_texture_writers.h"
#include "system/gpu/render_system.h"
#include "system/resources/resource_system.h"
#include "system/tasks/task_manager.h"

namespace kavo::shell {

namespace {

// The copy below neither scales nor converts, so a ring texture is reused only when size and
// format are equal. A texture without a description counts as a mismatch.
bool matches(system::resource_system& resources, system::texture texture, const system::gl_drawable& source) {
  system::texture_desc desc;
  return resources.get_texture_desc(texture, desc) && desc.width == source.width && desc.height == source.height &&
         desc.pixel_format == source.pixel_format;
}

}  // namespace

void take_screenshot(const system::gl_drawable& source, uint64_t frame) {
  system::resource_system* resources = system::resource_system::ptr;
  if (resources == nullptr || source.texture == 0) return;
  // The lowest bit picks the entry: index 3 writes entries[1], and the index may wrap freely.
  screenshot_entry& entry = g_shell.frame.g_screen_textures.entries[g_shell.frame.g_screen_textures.index & 1u];
  if (!entry.texture || !matches(*resources, entry.texture, source)) {
    resources->release(entry.texture);
    system::texture_desc desc;
    desc.width = source.width;
    desc.height = source.height;
    desc.pixel_format = source.pixel_format;
    desc.render_target = true;
    desc.label = "screenshot";
    entry.texture = resources->new_texture(desc);
  }
  const uint32_t target = resources->get_texture_handle(entry.texture);
  if (target == 0) {
    core::log()->warn("take_screenshot: no {}x{} texture for frame {}", source.width, source.height, frame);
    entry = {};
    return;
  }
  // Issued on the frame's context inside its command buffer: done when the frame completes. The
  // callback may hand the texture to a reader on another context (a queued download), which waits for
  // the writer the texture records.
  glCopyImageSubData(source.texture, GL_TEXTURE_2D, 0, 0, 0, 0, target, GL_TEXTURE_2D, 0, 0, 0, 0, source.width,
                     source.height, 1);
  system::render_system* renderer = system::render_system::ptr;
  system::note_texture_write(resources->resolve(entry.texture),
                             renderer != nullptr ? renderer->command_buffer.load() : nullptr);
  // Frame number and index change only once the copy is issued; a failed texture creation returns
  // earlier and leaves the index alone.
  entry.frame = frame;
  ++g_shell.frame.g_screen_textures.index;
}

void notify_screenshot() {
  system::render_system* renderer = system::render_system::ptr;
  if (renderer == nullptr || !renderer->screenshot_callback || system::task_manager::ptr == nullptr) return;
  // With index 1 this reads entries[0]. With index 0 the unsigned subtraction wraps and gives
  // entries[1], which is empty after a reset.
  const screenshot_entry taken =
      g_shell.frame.g_screen_textures.entries[(g_shell.frame.g_screen_textures.index - 1) & 1u];
  if (!taken.texture) return;
  system::task_manager::ptr->enqueue_main_thread("", [renderer, taken] {
    // Tested again because the callback may have been cleared while the job was queued.
    if (renderer->screenshot_callback) renderer->screenshot_callback(taken.texture, taken.frame);
  });
}

void release_screenshot_textures() {
  for (screenshot_entry& entry : g_shell.frame.g_screen_textures.entries) {
    if (system::resource_system::ptr != nullptr) system::resource_system::ptr->release(entry.texture);
    entry = {};
  }
  g_shell.frame.g_screen_textures.index = 0;
}

}  // namespace kavo::shell
