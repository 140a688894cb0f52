/*
 * Lets tests run the real texture services over callbacks that only hand out numbers and count
 * calls. stub_texture_backend builds those callbacks around a shared state object, which they hold
 * by reference, so the state must outlive the resource system using them. stub_texture_services
 * owns both, installs each service before the next is constructed, and takes them down in reverse.
 * Tests steer failures through the state and read the counters or times_freed afterwards.
 */
#pragma once
// The resource system, texture pool, render system and task manager with a backend that makes no GPU
// objects: each texture gets a fresh fake name, and every name freed is recorded, so a test sees how
// often each texture was made and freed. Installed in the services' ptr for the fixture's life.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "system/gpu/render_system.h"
#include "system/resources/resource_system.h"
#include "system/resources/texture_data.h"
#include "system/resources/texture_pool.h"
#include "system/tasks/task_manager.h"

namespace kavo::test {

struct stub_texture_backend_state {
  // Starts at 1 because 0 marks a slot without a texture in the callbacks below.
  std::atomic<uint32_t> next_name{1};
  std::atomic<bool> fail_creation{false};
  std::atomic<int> creations_before_failure{0};  // with fail_creation: this many are still made
  // Counts every call to create, including those made to fail.
  std::atomic<int> creations{0};
  std::atomic<int> updates{0};
  std::mutex mutex;
  std::map<uint32_t, int> frees;  // name -> times freed
};

inline kavo::system::texture_backend stub_texture_backend(stub_texture_backend_state& state) {
  using kavo::system::texture_data;
  using kavo::system::texture_desc;
  kavo::system::texture_backend backend;
  backend.create = [&state](texture_data* slot, unsigned) {
    ++state.creations;
    // With fail_creation set and a count of 1, the first call sees 1 and goes on, the second sees
    // 0 and returns. A failed call leaves the slot untouched, so an empty slot stays invalid. The
    // count is not used up while the flag is off.
    if (state.fail_creation && state.creations_before_failure.fetch_sub(1) <= 0) return;
    const uint32_t name = state.next_name.fetch_add(1);
    // Both buffers share one name, so validity and handle do not depend on current_buffer, and
    // release needs to look only at buffer 0.
    slot->native.buffer[0] = slot->native.buffer[1] = name;
    slot->current_buffer = 0;
  };
  backend.can_reuse = [](const texture_data* slot, const texture_desc& desc, int buffer) {
    return desc.iosurface == nullptr && slot->native.buffer[buffer] != 0;
  };
  backend.update = [&state](texture_data*, const texture_desc&) { ++state.updates; };
  backend.is_valid = [](const texture_data* slot) { return slot->native.buffer[slot->current_buffer] != 0; };
  backend.handle = [](const texture_data* slot) { return slot->native.buffer[slot->current_buffer]; };
  backend.release_resources = [&state](texture_data* slot) {
    if (slot->native.buffer[0] != 0) {
      std::lock_guard lock(state.mutex);
      ++state.frees[slot->native.buffer[0]];
    }
    // Clearing the names makes a second release of the same slot record nothing.
    slot->native = {};
  };
  backend.release_all = backend.release_resources;
  return backend;
}

struct stub_texture_services {
  // Declared first and so destroyed last, after the resource system whose callbacks refer to it.
  stub_texture_backend_state backend;
  kavo::system::task_manager tasks;
  kavo::system::render_system renderer;
  std::unique_ptr<kavo::system::resource_system> resources;
  std::unique_ptr<kavo::system::texture_pool> pool;

  stub_texture_services() {
    tasks.start(0);
    kavo::system::task_manager::ptr = &tasks;
    kavo::system::render_system::ptr = &renderer;
    resources = std::make_unique<kavo::system::resource_system>(stub_texture_backend(backend));
    kavo::system::resource_system::ptr = resources.get();
    pool = std::make_unique<kavo::system::texture_pool>();
    kavo::system::texture_pool::ptr = pool.get();
  }
  ~stub_texture_services() {
    // Each pointer is cleared before its service is destroyed, so code run during the destruction
    // finds null instead of a half-destroyed object.
    kavo::system::texture_pool::ptr = nullptr;
    pool.reset();
    kavo::system::resource_system::ptr = nullptr;
    resources.reset();
    kavo::system::render_system::ptr = nullptr;
    // The task manager stays installed until stop returns, so it is still reachable while the
    // services above are torn down.
    tasks.stop();
    kavo::system::task_manager::ptr = nullptr;
  }

  int times_freed(uint32_t name) {
    std::lock_guard lock(backend.mutex);
    auto found = backend.frees.find(name);
    return found != backend.frees.end() ? found->second : 0;
  }
};

inline kavo::system::texture_desc small_desc(int32_t width = 4, int32_t height = 4,
                                             uint32_t format = kavo::system::texture::RGBA8) {
  kavo::system::texture_desc desc;
  desc.width = width;
  desc.height = height;
  desc.pixel_format = format;
  return desc;
}

}  // namespace kavo::test
