/*
 * Gathers facts about the graphics device from two independent sources: the GL context current on
 * the calling thread, and the PCI id files that Linux exposes for DRM cards. The GL readers check
 * for a context first and return empty or zero results without one, while the PCI lookup needs no
 * context. Nothing is logged here; callers learn of a failure from the returned value alone.
 */
#include "system/backends/gl_device_info.h"

#include <epoxy/gl.h>

#include <charconv>
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "system/backends/gl_thread_context.h"

namespace kavo::system {
namespace {

// Not in libepoxy's headers: the two vendor extensions define only these enums.
constexpr GLenum gpu_memory_dedicated_nvx = 0x9047;
constexpr GLenum gpu_memory_current_available_nvx = 0x9049;
constexpr GLenum texture_free_memory_ati = 0x87FC;

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

fbstring gl_string(GLenum name) {
  // glGetString returns null on an error, and a string must not be built from a null pointer.
  const auto* text = reinterpret_cast<const char*>(glGetString(name));
  return text != nullptr ? fbstring(text) : fbstring();
}

// A sysfs id file: "0x" and up to four hexadecimal digits, then a newline.
bool read_pci_half(const std::filesystem::path& file, uint32_t& out) {
  std::ifstream in(file);
  std::string text;
  // Lengths 3 to 6 allow "0x" plus one to four digits; getline has already removed the newline.
  if (!in || !std::getline(in, text) || text.size() < 3 || text.size() > 6 || text.compare(0, 2, "0x") != 0) {
    return false;
  }
  // from_chars takes no "0x" prefix in base 16, so parsing starts after it. Requiring the end to
  // be reached rejects text such as "0x12g4", and `out` is written on success only.
  const char* first = text.data() + 2;
  const char* last = text.data() + text.size();
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value, 16);
  if (error != std::errc() || end != last || value > 0xFFFFu) return false;
  out = value;
  return true;
}

// N of a name "cardN"; -1 for anything else (connectors are "cardN-HDMI-A-1" and so on).
long card_number(const std::string& name) {
  // The shortest match is "card0", five characters. For "card0-DP-1" parsing stops at the dash,
  // short of the end, so the result is -1.
  if (name.size() < 5 || name.compare(0, 4, "card") != 0) return -1;
  long number = 0;
  const auto [end, error] = std::from_chars(name.data() + 4, name.data() + name.size(), number);
  return error == std::errc() && end == name.data() + name.size() ? number : -1;
}

}  // namespace

// Matching is case-sensitive and looks for the word anywhere in the name.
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
    // The extension reports kilobytes: 8388608 becomes 8589934592 bytes.
    total = static_cast<double>(dedicated_kb) * 1024.0;
    available = static_cast<double>(available_kb) * 1024.0;
    return dedicated_kb > 0;
  }
  if (epoxy_has_gl_extension("GL_ATI_meminfo")) {
    // Free memory only: the total stays unknown, so the free pool stands for both.
    GLint free_kb[4] = {0, 0, 0, 0};
    // This query writes four integers, so the array needs all four although only the first is
    // used.
    glGetIntegerv(texture_free_memory_ati, free_kb);
    total = available = static_cast<double>(free_kb[0]) * 1024.0;
    return free_kb[0] > 0;
  }
  return false;
}

uint64_t read_drm_pci_id(const char* drm_root) {
  std::error_code error;
  long best_card = LONG_MAX;
  uint64_t best_id = 0;
  // Directory order is unspecified, hence the search for the lowest number. With the error_code
  // overload a missing root gives an empty loop and the result 0.
  for (const auto& entry : std::filesystem::directory_iterator(drm_root != nullptr ? drm_root : "", error)) {
    const long number = card_number(entry.path().filename().string());
    if (number < 0 || number >= best_card) continue;
    uint32_t vendor = 0;
    uint32_t device = 0;
    if (!read_pci_half(entry.path() / "device" / "vendor", vendor) ||
        !read_pci_half(entry.path() / "device" / "device", device)) {
      continue;
    }
    // Recorded only once both ids have been read, so a card0 without usable ids does not hide
    // card1.
    best_card = number;
    // Vendor 0x1234 and device 0x5678 combine to 0x12345678.
    best_id = (static_cast<uint64_t>(vendor) << 16) | device;
  }
  return best_id;
}

fbstring format_device_id(uint64_t id) { return fmt::format("0x{:016X}", id); }

}  // namespace kavo::system
