#pragma once
// A started GPU system for the bridges' tests, played as the display application plays it: bridges run
// inside a frame of the harness, and their outputs are read on the main context once the frame's work
// has been submitted.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "system/gpu/texture_desc.h"
#include "system/resources/resource_system.h"
#include "tests/support/log_capture.h"
#include "tests/system_start/started_system.h"

namespace kavo::test {

struct bridge_gpu {
  log_capture log;  // made first, so the test log is the process log the system writes to
  started_system gpu;
  std::function<void()> pending;

  bool start() {
    if (!gpu.start([this](uint64_t) {
          if (pending) std::exchange(pending, {})();
        })) {
      return false;
    }
    return kavo::system::run_harness_frame(gpu.harness);  // the deferred start-up runs in the first frame
  }

  // Runs `work` inside the next frame, then two more frames.
  bool in_frame(std::function<void()> work) {
    pending = std::move(work);
    return kavo::system::run_harness_frames(gpu.harness, 3);
  }

  static kavo::system::texture_desc desc_of(kavo::system::texture t) {
    kavo::system::texture_desc desc;
    kavo::system::resource_system::ptr->get_texture_desc(t, desc);
    return desc;
  }

  // A sampled (not render-target) texture holding `data`, rows from row 0, linear filters.
  template <class T>
  static kavo::system::texture upload(const std::vector<T>& data, int width, int height, uint32_t format) {
    kavo::system::texture_desc desc;
    desc.width = width;
    desc.height = height;
    desc.pixel_format = format;
    desc.double_buffered = false;
    desc.data = {const_cast<T*>(data.data()), data.size() * sizeof(T)};
    return kavo::system::resource_system::ptr->new_texture(desc);
  }

  // The whole level 0, `channels` values of T per texel, rows from row 0.
  template <class T>
  static std::vector<T> read(kavo::system::texture t, GLenum format, GLenum type, int channels) {
    const kavo::system::texture_desc desc = desc_of(t);
    std::vector<T> out(static_cast<size_t>(desc.width) * desc.height * channels);
    glGetTextureImage(kavo::system::resource_system::ptr->get_texture_handle(t), 0, format, type,
                      static_cast<GLsizei>(out.size() * sizeof(T)), out.data());
    return out;
  }

  static void release(kavo::system::texture t) { kavo::system::resource_system::ptr->release(t); }
};

}  // namespace kavo::test
