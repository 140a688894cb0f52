#pragma once
// A headless frame harness with the resource system (GL backend) and the texture pool installed, as
// the GPU system's start-up installs them; taken down in reverse order while the main context is
// still current, so the textures' GL objects go with it.
#include <memory>

#include "system/harness/frame_harness.h"
#include "system/resources/resource_system.h"
#include "system/resources/texture_pool.h"

namespace kavo::test {

struct gl_resource_services {
  kavo::system::frame_harness harness;
  std::unique_ptr<kavo::system::resource_system> resources;
  std::unique_ptr<kavo::system::texture_pool> pool;
  bool started = false;

  bool start(kavo::system::frame_harness_desc desc = {}) {
    started = kavo::system::start_frame_harness(harness, std::move(desc));
    if (!started) return false;
    resources = std::make_unique<kavo::system::resource_system>();
    kavo::system::resource_system::ptr = resources.get();
    pool = std::make_unique<kavo::system::texture_pool>();
    kavo::system::texture_pool::ptr = pool.get();
    return true;
  }

  ~gl_resource_services() {
    if (!started) return;
    pool->release();
    kavo::system::texture_pool::ptr = nullptr;
    resources->release_all_textures();
    kavo::system::resource_system::ptr = nullptr;
    resources.reset();
    kavo::system::stop_frame_harness(harness);
  }
};

}  // namespace kavo::test
