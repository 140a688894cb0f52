#pragma once
// Screenshots of the main window: when the render system asks for the frame being drawn
// (render_system::screenshot_frame), the frame copies its finished picture (the drawable, or the
// capture target without one) into one of two textures, taken in turn, and the screenshot callback
// gets that texture and the frame number on the main thread. The texture keeps the drawable's size and
// format, top row first; it stays valid until the request two screenshots later replaces it.
#include <cstdint>

#include "system/backends/gl_drawable.h"
#include "system/gpu/resource_id.h"

namespace kavo::shell {

struct screenshot_entry {
  uint64_t frame = 0;
  system::texture texture;
};

struct screenshot_ring {
  screenshot_entry entries[2];
  uint32_t index = 0;  // the entry written next is entries[index & 1]
};

// Inside the frame, after the UI was drawn into `source`: the copy, then the frame number stored.
void take_screenshot(const system::gl_drawable& source, uint64_t frame);
// Queues the callback with the entry written last, as it is now: a later screenshot written before the
// job runs does not change what this one hands over.
void notify_screenshot();
// The close path, before the GPU system goes.
void release_screenshot_textures();

}  // namespace kavo::shell
