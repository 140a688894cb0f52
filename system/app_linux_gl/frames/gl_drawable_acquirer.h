#pragma once
// A window's drawable, fetched one frame ahead: a frame takes the drawable requested during the frame
// before and at once requests the one for the next frame. A GL drawable is an offscreen texture the
// window owns (system/backends/gl_drawable.h), so the provider answers at once on the calling thread
// and nothing waits; the one-ahead hand-over is kept because a drawable made before a resize is then
// found to be of the wrong size by the frame that takes it, which draws without presenting.
//
// Main thread only. The close path shuts the acquirer down first; a shut-down acquirer gives nothing.
#include <functional>

#include "system/backends/gl_drawable.h"

namespace kavo::system {

class gl_drawable_acquirer {
 public:
  // The window's next drawable, or null when it has none (iconified, a zero-size framebuffer).
  using provider = std::function<gl_drawable*()>;

  explicit gl_drawable_acquirer(provider next) : m_provider(std::move(next)) {}

  // Asks the provider for the next drawable. False when shutting down, while the provider runs, or when
  // a drawable is ready already.
  bool request();
  // The ready drawable (null when none), leaving none.
  gl_drawable* take();
  // Drops the ready drawable; later requests give nothing.
  void shut_down();
  bool shutting_down() const { return m_shutting_down; }

 private:
  provider m_provider;
  gl_drawable* m_ready = nullptr;
  bool m_in_flight = false;
  bool m_shutting_down = false;
};

}  // namespace kavo::system
