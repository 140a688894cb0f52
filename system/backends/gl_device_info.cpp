#include "system/backends/gl_device_info.h"

#include <epoxy/gl.h>

#include "system/backends/gl_thread_context.h"

namespace kavo::system {
namespace {

// Not in libepoxy's headers: the two vendor extensions define only these enums.
constexpr GLenum gpu_memory_dedicated_nvx = 0x9047;
constexpr GLenum gpu_memory_current_available_nvx = 0x9049;
constexpr GLenum texture_free_memory_ati = 0x87FC;

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

fbstring gl_string(GLenum name) {
  const auto* text = reinterpret_cast<const char*>(glGetString(name));
  return text != nullptr ? fbstring(text) : fbstring();
}

}  // namespace

fbstring vendor_from_device_name(std::string_view name) {
  if (contains(name, "Apple")) return "Apple";
  if (contains(name, "AMD") || contains(name, "Radeon")) return "AMD";
  if (contains(name, "Intel")) return "Intel";
  if (contains(name, "NVIDIA") || contains(name, "GeForce") || contains(name, "Quadro")) return "NVIDIA";
  return "Unknown";
}

gl_device_strings read_gl_device_strings() {
  if (gl_current_context() == nullptr) return {};
  return {gl_string(GL_VENDOR), gl_string(GL_RENDERER), gl_string(GL_VERSION)};
}

bool read_gl_memory(double& total, double& available) {
  total = 0.0;
  available = 0.0;
  if (gl_current_context() == nullptr) return false;
  if (epoxy_has_gl_extension("GL_NVX_gpu_memory_info")) {
    GLint dedicated_kb = 0;
    GLint available_kb = 0;
    glGetIntegerv(gpu_memory_dedicated_nvx, &dedicated_kb);
    glGetIntegerv(gpu_memory_current_available_nvx, &available_kb);
    total = static_cast<double>(dedicated_kb) * 1024.0;
    available = static_cast<double>(available_kb) * 1024.0;
    return dedicated_kb > 0;
  }
  if (epoxy_has_gl_extension("GL_ATI_meminfo")) {
    // Free memory only: the total stays unknown, so the free pool stands for both.
    GLint free_kb[4] = {0, 0, 0, 0};
    glGetIntegerv(texture_free_memory_ati, free_kb);
    total = available = static_cast<double>(free_kb[0]) * 1024.0;
    return free_kb[0] > 0;
  }
  return false;
}

}  // namespace kavo::system
