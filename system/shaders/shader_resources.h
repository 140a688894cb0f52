#pragma once
// The shader and compute-state pools of the GPU system with their shared caches in front: programs
// are requested by description, equal requests share one compiled program by reference count, and
// concurrent requests for a new program build it once (shared_program_cache.h). The compiled GL
// objects are made and freed by the backend (gl_program_build.h).
//
// One instance, published in `ptr` by the GPU system's start-up; any thread may request and release.
#include <memory>

#include "system/gpu/resource_id.h"
#include "system/shaders/shader_desc.h"
#include "system/shaders/shared_program_cache.h"

namespace kavo::system {

class shader_resources {
 public:
  static shader_resources* ptr;

  shader_resources();
  shader_resources(const shader_resources&) = delete;
  shader_resources& operator=(const shader_resources&) = delete;

  // The shared shader for the request with one more holder; 0 on failure.
  shader new_shader(const shader_desc& request);
  // Drops one holder; the last one removes the cache entry and frees the shader. `frames` and `label`
  // have no effect; 0 and stale handles are ignored.
  void release(shader s, int frames = -1, const char* label = nullptr);
  // The release, three frames late through the resource system's deferred queue.
  void enqueue_release(shader s);
  shader_data* get_shader_data(shader s);
  // Shutdown: empties the cache and frees the compiled objects of every live shader.
  void release_all_shaders();

  // Slots in use, each under its pool's lock.
  uint32_t live_shaders() const { return m_shaders->live_count(); }
  uint32_t live_computes() const { return m_compute->live_count(); }

  compute new_compute(const compute_desc& request);
  void release(compute c, int frames = -1, const char* label = nullptr);
  compute_data* get_compute_data(compute c);
  void release_all_compute();

 private:
  std::unique_ptr<shared_program_cache<shader, shader_data, shader::capacity>> m_shaders;
  std::unique_ptr<shared_program_cache<compute, compute_data, compute::capacity>> m_compute;
};

}  // namespace kavo::system
