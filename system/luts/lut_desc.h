#pragma once
// A colour lookup table kept as a GPU resource: its description (what to load and how to make its
// texture) and the slot record of the LUT pool, with the RGBA float values and the texture.
#include <atomic>
#include <cstdint>
#include <functional>

#include "color/lut/lut_domain.h"
#include "core/fbstring.h"
#include "system/gpu/resource_id.h"

namespace kavo::system {

// 0 accepts either kind of file.
enum lut_type : int32_t { lut_not_specified = 0, lut_1d = 1, lut_3d = 2 };

struct lut_desc {
  fbstring path;  // .cube file; empty makes a 3D identity of `size`
  fbstring name;  // kept with the LUT, read by nothing
  bool use_cache = true;  // the LUT cache file, 3D only
  bool async = false;     // load as a task-manager job; `on_loaded` gets the handle when it ends
  std::function<void(lut)> on_loaded;
  bool create_texture = false;  // make the texture right after loading (on the main thread)
  bool point_sampling = true;   // 3D: nearest filters (the tetrahedral program) instead of linear
  uint64_t size = 0;            // entries per axis; set by the loader
  lut_type type = lut_3d;       // wanted; set by the loader
  bool half_float = false;      // RGBA16F texture instead of RGBA32F
};

// Sizes a LUT may have: the 3D lattice is allocated as N^3 RGBA floats, a 1D table as one row.
inline constexpr uint64_t lut_3d_min_size = 2;
inline constexpr uint64_t lut_3d_max_size = 256;
inline constexpr uint64_t lut_1d_max_size = 65536;

struct lut_data {
  enum state_value : int32_t { fresh = 0, loading = 1, texture_pending = 2, ready = 3, failed = 4 };

  lut_desc desc;
  // Written with release and read with acquire: a reader that sees `ready` sees the values and the
  // texture stored before it, without a lock.
  std::atomic<int32_t> state{fresh};
  fbvector<float> data;  // 4 floats per entry
  kavo::color::lut_domain domain;  // the inputs the values span, from the file (0..1 without DOMAIN lines)
  texture lut_texture;
  uint8_t generation = first_generation;  // under the LUT pool's mutex
  // Under the LUT pool's mutex: a job (loading, then the texture) is working on the slot, and a
  // release that came meanwhile is carried out when it ends.
  bool job_running = false;
  bool release_pending = false;
};

// Floats of a table: size x channels x (size^2 for 3D).
uint64_t lut_get_fieds_num(unsigned long size, lut_type type, int channels);

}  // namespace kavo::system
