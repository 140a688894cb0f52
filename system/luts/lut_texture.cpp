/*
 * Turns a slot's description into RGBA float values, and those values into a GPU texture.
 * create_lut chooses the source by the path: an empty one builds an identity, any other is read as
 * a file. Reading a file writes its type and size back into the slot's description, and
 * create_lut_texture works out from them how many floats must be present and what shape to ask
 * for, so the values have to come first. The slot keeps its floats after the texture is made,
 * since half floats go through a temporary.
 */
#include "system/luts/lut_texture.h"

#include <algorithm>
#include <exception>
#include <new>

#include "core/log/log_text.h"
#include "core/log/logger.h"
#include "core/fs/file_status.h"
#include "system/backends/gl_texture_limits.h"
#include "system/luts/half_float.h"
#include "system/luts/lut_loaders.h"
#include "system/resources/resource_system.h"

namespace kavo::system {
namespace {

// A size of 33 gives 35937 entries for a 3D table and 33 for a 1D one. Any type other than lut_3d
// counts as a single row.
uint64_t entries_of(const lut_desc& desc) {
  return desc.type == lut_3d ? desc.size * desc.size * desc.size : desc.size;
}

bool size_allowed(const lut_desc& desc) {
  if (desc.type == lut_3d) return desc.size >= lut_3d_min_size && desc.size <= lut_3d_max_size;
  return desc.size >= 1 && desc.size <= lut_1d_max_size;
}

// Goes to the path twice: first for type and size, then for the values, which need a buffer of the
// right length beforehand.
bool load_file(lut_data* slot) {
  auto log = kavo::core::log();
  lut_desc& desc = slot->desc;
  const char* path = desc.path.c_str();
  if (!kavo::fs::is_regular_file(desc.path)) {
    log->warn("resource_system::new_lut: could not load 3D LUT: {}", desc.path);
    return false;
  }
  unsigned long size = 0;
  lut_type type = lut_not_specified;
  if (!load_lut_size_slow(path, size, type, 4, desc.use_cache)) {
    log->warn("resource_system::new_lut: could not load 3D LUT: {}", desc.path);
    return false;
  }
  // An unspecified type accepts whatever the file holds. A mismatch leaves before the slot's
  // description is changed.
  if (desc.type != lut_not_specified && desc.type != type) {
    log->warn("resource_system::new_lut: wrong lut type: {}", desc.path);
    return false;
  }
  // Stored before the check because size_allowed and entries_of read the description, so a refused
  // size stays in it.
  desc.type = type;
  desc.size = size;
  if (!size_allowed(desc)) {
    log->warn("create_lut: unsupported {} LUT size {}: {}", type == lut_3d ? "3D" : "1D", size, desc.path);
    return false;
  }
  // The loaders write through a bare pointer, so the vector needs its full length now: 35937 * 4 =
  // 143748 floats for a 33-point 3D table.
  slot->data.assign(entries_of(desc) * 4, 0.0f);
  const bool loaded = type == lut_3d ? load_lut_slow_3d(path, desc.use_cache, size, 4, slot->data.data(), slot->domain)
                                     : load_lut_slow_1d(path, size, 4, slot->data.data(), slot->domain);
  if (!loaded) {
    // Drops whatever a failed loader wrote, so create_lut_texture finds too few values and refuses
    // the slot.
    slot->data = {};
    if (type == lut_3d) {
      log->warn("resource_system::new_lut: could not load 3D LUT: {}", desc.path);
    } else {
      log->warn("resource_system::new_lut: could not load 1D LUT: {}", desc.path);
    }
  }
  return loaded;
}

bool make_identity(lut_data* slot) {
  const lut_desc& desc = slot->desc;
  slot->domain = {};
  if (desc.type != lut_3d) return true;  // nothing to make: a 1D identity has no values
  if (!size_allowed(desc)) {
    kavo::core::log()->warn("create_lut: unsupported 3D LUT size {} for an identity", desc.size);
    return false;
  }
  const uint64_t n = desc.size;
  // For n = 5 the step is 0.25 and the points run 0, 0.25, 0.5, 0.75, 1. A size of 1 would divide
  // by zero, so lut_3d_min_size has to stay at 2 or more.
  const float step = 1.0f / static_cast<float>(n - 1);
  slot->data.resize(n * n * n * 4);
  float* out = slot->data.data();
  // Red runs fastest and blue slowest, matching the texture's width, height and depth: point (r,
  // g, b) starts at float (b*n*n + g*n + r) * 4.
  for (uint64_t b = 0; b < n; ++b) {
    for (uint64_t g = 0; g < n; ++g) {
      for (uint64_t r = 0; r < n; ++r) {
        *out++ = static_cast<float>(r) * step;
        *out++ = static_cast<float>(g) * step;
        *out++ = static_cast<float>(b) * step;
        *out++ = 1.0f;
      }
    }
  }
  return true;
}

}  // namespace

bool create_lut(lut_data* slot) {
  if (slot == nullptr) return false;
  try {
    return slot->desc.path.empty() ? make_identity(slot) : load_file(slot);
  } catch (const std::bad_alloc&) {
    slot->data = {};
    kavo::core::log()->warn("create_lut: no memory for LUT {} (size {})",
                            kavo::core::log_text(slot->desc.path), slot->desc.size);
  } catch (const std::exception& e) {
    slot->data = {};
    kavo::core::log()->warn("create_lut: could not load LUT {}: {}", kavo::core::log_text(slot->desc.path),
                            kavo::core::log_text(e.what()));
  }
  return false;
}

texture_desc lut_texture_desc(const lut_desc& desc) {
  const bool three_d = desc.type == lut_3d;
  const auto size = static_cast<int32_t>(desc.size);
  texture_desc out;
  out.type = three_d ? 1u : 0u;
  out.width = size;
  // A 1D table becomes a 2D texture one texel high, which is why create_lut_texture holds it
  // against the 2D limit.
  out.height = three_d ? size : 1;
  out.depth = three_d ? size : 1;
  out.num_mipmaps = 1;
  out.usage = 1;
  out.pixel_format = desc.half_float ? texture::RGBA16F : texture::RGBA32F;
  out.sample_count = 1;
  // A 1D table is always read between its entries: nearest sampling shows a curve as bands.
  out.min_filter = three_d && desc.point_sampling ? 0u : 1u;
  out.mag_filter = out.min_filter;
  out.wrap_u = out.wrap_v = out.wrap_w = 1;
  out.max_anisotropy = 1;
  out.min_lod = 0.0f;
  out.max_lod = 1000.0f;
  out.double_buffered = true;
  out.label = three_d ? "3D LUT texture" : "1D LUT texture";
  return out;
}

texture create_lut_texture(lut_data* slot) {
  auto log = kavo::core::log();
  if (slot == nullptr || resource_system::ptr == nullptr) return {};
  const lut_desc& desc = slot->desc;
  const uint64_t floats = entries_of(desc) * 4;
  // An identity that is not 3D succeeds in create_lut without making values; a slot left empty
  // that way ends here.
  if (desc.size == 0 || slot->data.size() < floats) {
    log->warn("create_lut_texture: no values for a texture of size {}", desc.size);
    return {};
  }
  const gl_texture_limits limits = read_gl_texture_limits();
  const int64_t limit = desc.type == lut_3d ? limits.max_3d : limits.max_2d;
  if (static_cast<int64_t>(desc.size) > limit) {
    log->warn("create_lut_texture: LUT size {} is above the device's limit {}", desc.size, limit);
    return {};
  }
  texture_desc texture_description = lut_texture_desc(desc);
  // Declared outside the branch because the description points into it until new_texture has been
  // called.
  fbvector<uint16_t> halves;
  if (desc.half_float) {
    halves.resize(floats);
    // Held at the largest half rather than turned into infinity: a corner read with weight 0 would
    // make the pixel NaN (0 x infinity) in both programs.
    constexpr float largest_half = 65504.0f;
    for (uint64_t i = 0; i < floats; ++i) {
      halves[i] = float_to_half(std::clamp(slot->data[i], -largest_half, largest_half));
    }
    texture_description.data = {halves.data(), floats * sizeof(uint16_t)};
  } else {
    texture_description.data = {slot->data.data(), floats * sizeof(float)};
  }
  const texture t = resource_system::ptr->new_texture(texture_description);
  if (!t) log->warn("create_lut_texture: no texture for a LUT of size {}", desc.size);
  return t;
}

}  // namespace kavo::system
