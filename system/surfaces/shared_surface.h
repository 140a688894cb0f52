#pragma once
// Shared-memory surfaces: images shared between processes of the same user. A surface is a POSIX
// shared-memory object that any of them can open by name: a fixed header (magic, version, size, system
// pixel format, row bytes, an atomic sequence number), then the pixels, rows of width x bytes per pixel
// without padding, top row first.
//
// Tearing: a writer makes the sequence number odd, writes, then makes it even again; a reader copies
// only between two equal even readings. Nothing here is zero-copy: a texture paired with a surface is
// refreshed from it and published into it (shared_surface_textures.h).
//
// What another process wrote is outside input: opening checks the header against the mapping's size,
// and afterwards only the sequence number is read from it again; sizes come from the checked copy.
#include <cstddef>
#include <cstdint>

#include "core/fbstring.h"

namespace kavo::system {

inline constexpr char shared_surface_magic[8] = {'K', 'A', 'V', 'O', 'S', 'U', 'R', 'F'};
inline constexpr uint32_t shared_surface_version = 1;

struct shared_surface_header {
  char magic[8];
  uint32_t version;
  uint32_t header_bytes;  // where the pixels start
  int32_t width;
  int32_t height;
  uint32_t pixel_format;  // texture::pixel_format (system/gpu/resource_id.h)
  uint32_t row_bytes;
  uint64_t pixel_bytes;
  uint64_t sequence;  // accessed through std::atomic_ref only; even = stable
};

struct shared_surface {
  fbstring name;  // "/..." as shm_open takes it
  int32_t width = 0;
  int32_t height = 0;
  uint32_t pixel_format = 0;
  uint32_t row_bytes = 0;
  uint64_t pixel_bytes = 0;
  void* mapping = nullptr;
  size_t mapping_bytes = 0;
  shared_surface_header* header = nullptr;
  uint8_t* pixels = nullptr;
  bool owner = false;  // made here: the name is removed when it closes
};

// What a checked header says, in the reader's own copy.
struct shared_surface_layout {
  uint32_t header_bytes = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t pixel_format = 0;
  uint32_t row_bytes = 0;
  uint64_t pixel_bytes = 0;
};

// True when `header` describes a surface of this version whose pixels lie within an object of
// `object_bytes` (the object's real size, never a size the header gives); `out` then holds its layout.
bool check_shared_surface_header(const shared_surface_header& header, uint64_t object_bytes,
                                 shared_surface_layout& out);

// Names: "/" then 1-200 of [A-Za-z0-9._-]; anything else is refused, so a name from outside can only
// ever name a shared-memory object.
bool is_valid_shared_surface_name(const char* name);

// A new surface of a sized pixel format (1-39), zero-filled, sequence 0, readable and writable by this
// user only. A null name picks a unique one. Null with a logged error.
shared_surface* create_shared_surface(const char* name, int32_t width, int32_t height, uint32_t pixel_format);
// Opens a surface another process made. Null with a logged error when the name or the header is bad.
shared_surface* open_shared_surface(const char* name);
// Unmaps; the creator also removes the name (processes that opened it keep their mapping).
void close_shared_surface(shared_surface* surface);

uint64_t shared_surface_sequence(const shared_surface* surface);
// After reading the pixels in place: true when no writer touched them since `sequence` (an even value
// read before). The check is ordered after those reads.
bool shared_surface_unchanged_since(const shared_surface* surface, uint64_t sequence);
// Writes a whole image (exactly pixel_bytes) and bumps the sequence number; false for a wrong size.
bool write_shared_surface(shared_surface* surface, const void* pixels, size_t bytes);
// Copies a whole image that no writer touched meanwhile into `out` (pixel_bytes bytes) and stores the
// sequence number it belongs to; false for a wrong size or when writers never let go (about a second).
bool read_shared_surface(const shared_surface* surface, void* out, size_t bytes, uint64_t* sequence);
// The same without waiting: at most `attempts` copies; false when a writer touched every one.
bool try_read_shared_surface(const shared_surface* surface, void* out, size_t bytes, uint64_t* sequence,
                             int attempts);

}  // namespace kavo::system
