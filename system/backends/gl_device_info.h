#pragma once
// What GL tells about the device: vendor, renderer and version strings, and GPU memory where an
// extension reports it (NVX_gpu_memory_info, ATI_meminfo; llvmpipe has neither).
#include <string_view>

#include "core/fbstring.h"

namespace kavo::system {

// The vendor named by a device name, by the first rule that matches: Apple; AMD or Radeon; Intel;
// NVIDIA, GeForce or Quadro; else "Unknown".
fbstring vendor_from_device_name(std::string_view device_name);

struct gl_device_strings {
  fbstring vendor;    // GL_VENDOR
  fbstring renderer;  // GL_RENDERER
  fbstring version;   // GL_VERSION
};

// Needs a current context; empty strings without one.
gl_device_strings read_gl_device_strings();

// Bytes of GPU memory in all and still available; false (and zeros) when no extension tells.
bool read_gl_memory(double& total, double& available);

// The PCI id (vendor << 16 | device) of the first DRM card under `drm_root` (cardN with the lowest N
// whose device/vendor and device/device files hold hexadecimal ids); 0 when there is none. The files
// are outside input: anything else than a 16-bit hexadecimal number makes the card not count.
uint64_t read_drm_pci_id(const char* drm_root = "/sys/class/drm");
// "0x" and 16 upper-case hexadecimal digits.
fbstring format_device_id(uint64_t id);

}  // namespace kavo::system
