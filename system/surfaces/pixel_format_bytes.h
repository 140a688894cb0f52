#pragma once
// Bytes per pixel of the system's pixel formats (texture::pixel_format, system/gpu/resource_id.h). They
// measure both textures and the shared-memory surfaces that other processes read, so they live here,
// beneath the GPU system, where a program that only exchanges images needs no GPU to reach them.
#include <cstdint>

namespace kavo::system {

// Bytes per pixel for formats 1-39; 0 for 0, the depth formats and anything above.
int32_t texture_pixelformat_bytesize(uint32_t pixel_format);

}  // namespace kavo::system
