#pragma once
// The 32-bit generational handles that name every GPU object: the slot's generation in bits 24-31, the
// slot index below, 0 = no object. A free slot has an odd generation and a live one an even generation,
// so a live handle is never 0 and a handle kept past its release stops resolving even when its slot is
// reused.
#include <cstdint>

namespace kavo::system {

using resource_id = uint32_t;

inline constexpr uint32_t resource_index_bits = 24;
inline constexpr uint32_t resource_index_mask = (1u << resource_index_bits) - 1u;
inline constexpr uint8_t first_generation = 1;

constexpr uint32_t resource_index(resource_id id) { return id & resource_index_mask; }
constexpr uint8_t resource_generation(resource_id id) { return static_cast<uint8_t>(id >> resource_index_bits); }
constexpr resource_id make_resource_id(uint32_t index, uint8_t generation) {
  return (static_cast<uint32_t>(generation) << resource_index_bits) | (index & resource_index_mask);
}

// Taking a free slot: odd -> even; 255 wraps to 2, skipping 0 so that no live handle of slot 0 is 0.
constexpr uint8_t generation_after_take(uint8_t generation) {
  return generation == 255 ? uint8_t{2} : static_cast<uint8_t>(generation + 1);
}
// Giving a slot back: even -> odd; 255 wraps to 1.
constexpr uint8_t generation_after_release(uint8_t generation) {
  return generation == 255 ? uint8_t{1} : static_cast<uint8_t>(generation + 1);
}

// One handle type per kind of object, so a shader cannot be passed where a texture is meant.
#define KAVO_SYSTEM_HANDLE(name, slots)                              \
  struct name {                                                      \
    static constexpr uint32_t capacity = (slots);                    \
    resource_id id = 0;                                              \
    constexpr explicit operator bool() const { return id != 0; }     \
    friend constexpr bool operator==(name, name) = default;          \
  }

KAVO_SYSTEM_HANDLE(shader, 512);
KAVO_SYSTEM_HANDLE(gfx_buffer, 4096);
KAVO_SYSTEM_HANDLE(fence, 512);
KAVO_SYSTEM_HANDLE(compute, 512);
KAVO_SYSTEM_HANDLE(compute_buffer, 4096);
KAVO_SYSTEM_HANDLE(compute_dispatch_group, 256);
KAVO_SYSTEM_HANDLE(lut, 512);

#undef KAVO_SYSTEM_HANDLE

struct texture {
  static constexpr uint32_t capacity = 16384;

  // The system's pixel formats; values are stored in texture descriptions and travel to other modules,
  // so they never change. 0 = none or unknown.
  enum pixel_format : uint32_t {
    NONE = 0,
    R8 = 1,
    R8SN = 2,
    R8UI = 3,
    R8SI = 4,
    R16 = 5,
    R16SN = 6,
    R16UI = 7,
    R16SI = 8,
    R16F = 9,
    RG8 = 10,
    RG8SN = 11,
    RG8UI = 12,
    RG8SI = 13,
    R32UI = 14,
    R32SI = 15,
    R32F = 16,
    RG16 = 17,
    RG16SN = 18,
    RG16UI = 19,
    RG16SI = 20,
    RG16F = 21,
    RGBA8 = 22,
    RGBA8SN = 23,
    RGBA8UI = 24,
    RGBA8SI = 25,
    BGRA8 = 26,
    RGB10A2 = 27,
    RG11B10F = 28,
    RG32UI = 29,
    RG32SI = 30,
    RG32F = 31,
    RGBA16 = 32,
    RGBA16SN = 33,
    RGBA16UI = 34,
    RGBA16SI = 35,
    RGBA16F = 36,
    RGBA32UI = 37,
    RGBA32SI = 38,
    RGBA32F = 39,
    DEPTH32F = 40,
    DEPTH32F_STENCIL8 = 41,
  };
  static constexpr uint32_t last_sized_format = RGBA32F;  // depth formats have no byte size
  static constexpr uint32_t last_format = DEPTH32F_STENCIL8;

  // The built-in 1x1 white textures; 0 until start-up has made them.
  static texture empty_2d;
  static texture empty_3d;

  resource_id id = 0;
  constexpr explicit operator bool() const { return id != 0; }
  friend constexpr bool operator==(texture, texture) = default;
};

}  // namespace kavo::system
