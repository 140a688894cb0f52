/*
 * Creates, looks up and releases render and compute programs through two caches of the same
 * template, one per kind. A request is turned into a byte key and passed to the cache with three
 * steps: build the backend state, fill a slot from it, and release the state. Releases pass a
 * function that frees a slot's backend objects. A render program can also be released later,
 * through the resource system's queue of actions.
 */
#include "system/shaders/shader_resources.h"

#include "core/log/logger.h"
#include "system/backends/gl_program_build.h"
#include "system/resources/resource_system.h"
#include "system/shaders/shader_cache_key.h"

namespace kavo::system {

shader_resources* shader_resources::ptr = nullptr;

namespace {

// Matched by position, so the order must stay: hit, store, release of all, no free slot. The hit
// text takes a name and a count, the others one value.
constexpr shared_program_cache_texts shader_texts = {
    "shared shader cache hit '{}' refs={}",
    "shared shader cache store '{}'",
    "Released {} shaders",
    "shader_resources::new_shader: no free shader slot for '{}'",
};
constexpr shared_program_cache_texts compute_texts = {
    "shared compute cache hit '{}' refs={}",
    "shared compute cache store '{}'",
    "Released {} compute states",
    "shader_resources::new_compute: no free compute slot for '{}'",
};

}  // namespace

shader_resources::shader_resources()
    : m_shaders(std::make_unique<shared_program_cache<shader, shader_data, shader::capacity>>(shader_texts)),
      m_compute(std::make_unique<shared_program_cache<compute, compute_data, compute::capacity>>(compute_texts)) {}

shader shader_resources::new_shader(const shader_desc& request) {
  const char* name = request.name != nullptr ? request.name : "";
  // Refused before a key is made, since the key function would accept a null description.
  if (request.sg_desc == nullptr) {
    kavo::core::log()->error("resource_system::new_shader: missing sokol shader desc for '{}'", name);
    return shader{};
  }
  const fbstring key = make_shader_cache_key(request);
  const int defines = define_count(request.defines);
  // The steps capture the request and local variables by reference, so they are valid only while
  // this call runs.
  return m_shaders->acquire(
      key, name,
      [&]() -> std::optional<shader_backend_create_state> {
        shader_backend_create_state state;
        if (!create_shader_backend(&state, request, request.sg_desc, defines)) return std::nullopt;
        return state;
      },
      [&](shader_data& slot, shader_backend_create_state& state) {
        slot.name = name;
        // Kept as a pointer, so the description must outlive the slot.
        slot.sg_desc = request.sg_desc;
        init_shader_backend(&slot, &state);
      },
      [](shader_backend_create_state& state) { release_shader_create_state_backend(&state); });
}

void shader_resources::release(shader s, int, const char*) {
  m_shaders->release(s, [](shader_data& slot) { release_all_shaders_backend(&slot); });
}

void shader_resources::enqueue_release(shader s) {
  if (s.id == 0) return;
  resource_system* resources = resource_system::ptr;
  if (resources == nullptr) {
    // Without a queue the release happens at once, so the caller's reference is not lost.
    kavo::core::log()->error("shader_resources::enqueue_release: no resource system; shader {} released now", s.id);
    release(s);
    return;
  }
  // The action captures `this`, so this object must still exist when the queue runs it.
  resources->enqueue_custom_action([this, s] { release(s); }, 0);
}

shader_data* shader_resources::get_shader_data(shader s) { return m_shaders->get(s); }

void shader_resources::release_all_shaders() {
  m_shaders->release_all([](shader_data& slot) { release_all_shaders_backend(&slot); });
}

// No description is demanded here, unlike in new_shader: kernels may be null, and
// create_compute_backend decides whether the request can be built.
compute shader_resources::new_compute(const compute_desc& request) {
  const char* name = request.name != nullptr ? request.name : "";
  const fbstring key = make_compute_cache_key(request);
  const int defines = define_count(request.defines);
  return m_compute->acquire(
      key, name,
      [&]() -> std::optional<compute_backend_create_state> {
        compute_backend_create_state state;
        if (!create_compute_backend(&state, request, defines)) return std::nullopt;
        return state;
      },
      [&](compute_data& slot, compute_backend_create_state& state) {
        slot.name = name;
        // Null entries are copied too, so index k means the same kernel in the slot as in the
        // request.
        for (int k = 0; k < compute_desc::max_kernels; ++k) slot.kernel_descs[k] = request.kernels[k];
        init_compute_state_backend(&slot, &state);
      },
      [](compute_backend_create_state& state) { release_compute_create_state_backend(&state); });
}

void shader_resources::release(compute c, int, const char*) {
  m_compute->release(c, [](compute_data& slot) { release_all_compute_backend(&slot); });
}

compute_data* shader_resources::get_compute_data(compute c) { return m_compute->get(c); }

void shader_resources::release_all_compute() {
  m_compute->release_all([](compute_data& slot) { release_all_compute_backend(&slot); });
}

}  // namespace kavo::system
