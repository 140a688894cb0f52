#pragma once
// The compute pools and the GPU buffer pool on top of the pass services, installed and taken down as
// the GPU system's start-up and release do (declare after the pass services, so they go first).
#include <memory>

#include "system/buffers/gfx_buffer_pool.h"
#include "system/compute/compute_resources.h"
#include "tests/system_gl/gpu_pass_services.h"

namespace kavo::test {

struct compute_services {
  std::unique_ptr<kavo::system::compute_resources> computes;

  compute_services() {
    computes = std::make_unique<kavo::system::compute_resources>();
    kavo::system::compute_resources::ptr = computes.get();
    kavo::system::gfx_buffer_pool::init();
  }
  ~compute_services() {
    kavo::system::gfx_buffer_pool::release();
    computes->release_all_compute_buffers();
    if (kavo::system::shader_resources::ptr != nullptr) kavo::system::shader_resources::ptr->release_all_compute();
    kavo::system::compute_resources::ptr = nullptr;
  }
};

}  // namespace kavo::test
