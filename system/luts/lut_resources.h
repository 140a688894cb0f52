#pragma once
// Colour lookup tables as GPU resources: a pool of 512 LUT slots handed out by generational handle.
// new_lut loads a 1D or 3D .cube file (or makes a 3D identity) on the calling thread or as a
// task-manager job, keeps the values as RGBA floats and can make the texture the LUT pass samples.
//
// One instance, published in `ptr` by the GPU system's start-up, beside the resource system. Any
// thread may call; slots are taken, resolved and returned under the pool's mutex, which is never held
// while a LUT loads. A slot's `state` is read without a lock (release/acquire): a reader that sees a
// LUT ready sees its values and texture. A LUT released while its job still runs is released when the
// job ends, so the job never writes into a slot that has gone.
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/fbstring.h"
#include "system/gpu/resource_id.h"
#include "system/luts/lut_desc.h"

namespace kavo::system {

class lut_resources {
 public:
  static lut_resources* ptr;
  static constexpr uint32_t max_luts = lut::capacity;

  lut_resources();
  ~lut_resources();
  lut_resources(const lut_resources&) = delete;
  lut_resources& operator=(const lut_resources&) = delete;

  // 0 when every slot is live. A failed load still gives a handle, in state `failed`.
  lut new_lut(const lut_desc& desc);
  // A new texture of a ready LUT on every call, owned by the caller; 0 otherwise.
  texture new_lut_texture(lut l);
  // Frees the values and the texture and returns the slot; `frames` and `label` are not used.
  void release(lut l, int frames = -1, const char* label = nullptr);
  // Shutdown: frees the values and textures of every live slot without returning the slots.
  void release_all_lut();
  bool lut_ready(lut l);
  texture get_lut_texture(lut l);  // the LUT's own texture once ready, else 0
  const lut_desc* get_lut_desc(lut l);  // null for a stale handle
  // The input domain of a ready LUT (what its file's DOMAIN lines say), else 0..1.
  kavo::color::lut_domain get_lut_domain(lut l);
  // lut_data::state_value, or -1 for a stale handle.
  int32_t get_lut_state(lut l);
  uint32_t live_luts();  // slots in use, under the pool's mutex

  // An identity lattice of n points (n = 4 below 5, at most 256) laid out as a width x height picture
  // of exactly n^3 points, 3 or 4 floats each, row-major from the start of `out`.
  static bool generate_lut_data(int size, fbvector<float>& out, uint8_t channels, int& width, int& height);

 private:
  lut_data* resolve(lut l);
  // Step after the values are in: the texture job, or the final state.
  void load(lut l, lut_data* slot);
  void make_texture_job(lut l);
  // The job working on the slot is done: a release that came meanwhile is carried out now.
  void finish_job(lut l);
  void free_slot(lut l, lut_data* slot);

  std::mutex m_mutex;  // free list, generations, job flags
  int64_t m_free_head = 0;
  std::unique_ptr<int64_t[]> m_next_free;
  std::unique_ptr<lut_data[]> m_slots;
};

}  // namespace kavo::system
