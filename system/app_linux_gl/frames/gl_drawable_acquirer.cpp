#include "system/app_linux_gl/frames/gl_drawable_acquirer.h"

namespace kavo::system {

bool gl_drawable_acquirer::request() {
  if (m_shutting_down || m_in_flight || m_ready != nullptr) return false;
  m_in_flight = true;
  gl_drawable* next = m_provider ? m_provider() : nullptr;
  m_in_flight = false;
  // The provider may have led to the close path (it runs GLFW calls).
  if (!m_shutting_down) m_ready = next;
  return true;
}

gl_drawable* gl_drawable_acquirer::take() {
  gl_drawable* ready = m_ready;
  m_ready = nullptr;
  return ready;
}

void gl_drawable_acquirer::shut_down() {
  m_shutting_down = true;
  m_ready = nullptr;
}

}  // namespace kavo::system
