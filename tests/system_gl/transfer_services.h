#pragma once
// The GPU system's services on a headless frame harness with the transfer threads on top (processor,
// downloader, uploader on the GL backend) and a memory pool, taken down in the system's order.
#include <functional>

#include "system/memory/memory_pool.h"
#include "system/transfers/async_resources.h"
#include "system/transfers/gfx_processor.h"
#include "system/transfers/texture_downloader.h"
#include "system/transfers/texture_uploader.h"
#include "tests/system_gl/gl_resource_services.h"

namespace kavo::test {

struct transfer_services {
  gl_resource_services gl;
  kavo::system::memory_pool memory;
  bool started = false;

  bool start(kavo::system::frame_harness_desc desc = {}, std::function<void()> uploader_hook = {}) {
    using namespace kavo::system;
    if (!gl.start(std::move(desc))) return false;
    memory.init();
    memory_pool::ptr = &memory;
    system_desc system;
    system.uploader_thread_hook = std::move(uploader_hook);
    init_async_resources(system);
    started = gfx_processor::ptr != nullptr && texture_uploader::ptr != nullptr && texture_downloader::ptr != nullptr;
    return started;
  }

  ~transfer_services() {
    kavo::system::release_async_resources();
    kavo::system::memory_pool::ptr = nullptr;
    memory.release();
  }
};

}  // namespace kavo::test
