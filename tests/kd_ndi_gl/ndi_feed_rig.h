#pragma once
// The main view's NDI feed on a started GPU system, sending to the NDI recorder: the view is built
// without init (no window), and NDI is brought up as init would (runtime, then sender, then
// `ndi_ready`). Pictures go in through process_ndi inside a frame of the harness; the frames after it
// carry the frame-complete callback, the read-back and its completion. What the feed holds is counted
// as the textures made and neither freed nor back in the texture pool, and the memory pool's free
// buffers, against what they were before the test's first picture.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "KavoDisplayCommon/main_view/main_view.h"
#include "platform/ndi/ndi_lib.h"
#include "platform/ndi/ndi_recorder.h"
#include "system/harness/frame_harness.h"
#include "system/memory/memory_pool.h"
#include "system/resources/resource_system.h"
#include "system/resources/texture_pool.h"
#include "tests/kd_bridges_gl/bridge_gpu.h"

namespace kd::ndi_gl {

namespace recorder = kavo::platform::ndi::recorder;
using kavo::system::texture;

struct held_counts {
  uint64_t textures_out = 0;
  size_t free_buffers = 0;
  uint64_t heap_fallbacks = 0;
  bool operator==(const held_counts&) const = default;
};

inline held_counts held_now() {
  held_counts now;
  now.textures_out =
      kavo::system::resource_system::ptr->live_texture_count() - kavo::system::texture_pool::ptr->total_count.load();
  auto& pool = *kavo::system::memory_pool::ptr;
  std::lock_guard lock(pool.mutex);
  now.free_buffers = pool.free_list.size();
  now.heap_fallbacks = pool.heap_fallback_count.load();
  return now;
}

inline std::ostream& operator<<(std::ostream& out, const held_counts& c) {
  return out << c.textures_out << " textures out, " << c.free_buffers << " free pool buffers, " << c.heap_fallbacks
             << " heap fallbacks";
}

class feed_rig : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gpu.start()) << "no GL 4.5 context: needs headless EGL (Mesa llvmpipe)";
    recorder::reset();
    baseline = held_now();
  }

  void TearDown() override {
    view.shutdown();  // stops the output and closes the runtime; a second call does nothing
    run_frames(4);
  }

  // The runtime and the sender as the view's start brings them up.
  void start_ndi() {
    view.ndi.initialized = NDIlib_initialize();
    ASSERT_TRUE(view.ndi.initialized);
    ASSERT_TRUE(view.ndi.output.start());
    view.ndi.ndi_ready.store(true);
  }

  // A picture whose every texel differs from its neighbours in some channel, so a transposed, flipped
  // or mis-strided read-back shows.
  static texture picture(int width, int height) {
    std::vector<uint8_t> texels(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        uint8_t* t = &texels[(static_cast<size_t>(y) * width + x) * 4];
        t[0] = static_cast<uint8_t>(x * 7 + y);
        t[1] = static_cast<uint8_t>(y * 5 + (x >> 3));
        t[2] = static_cast<uint8_t>((x >> 8) * 40 + (y >> 8) * 20 + (x ^ y));
        t[3] = 255;
      }
    }
    return kavo::test::bridge_gpu::upload(texels, width, height, texture::RGBA8);
  }

  // The view takes the picture over, as the display processing hands it.
  bool feed(texture input, const kavo::network::image_header& header, std::function<void()> also = {}) {
    return gpu.in_frame([&, also] {
      view.process_ndi(input, header);
      if (also) also();
    });
  }

  bool run_frames(int count) { return kavo::system::run_harness_frames(gpu.gpu.harness, count); }

  // Plays frames until `condition` holds; the limit only catches a hang.
  template <class Condition>
  bool frames_until(Condition condition, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline || !run_frames(1)) return false;
    }
    return true;
  }

  static uint64_t video_sends() { return recorder::counts().video_sends; }

  // Everything the feed took is given back: frames run until the deferred releases are through.
  void expect_back_at_baseline() {
    EXPECT_TRUE(frames_until([this] { return held_now() == baseline; }, std::chrono::seconds(10)))
        << "held " << held_now() << "; before the test " << baseline;
  }

  kavo::test::bridge_gpu gpu;  // first: the view goes before the GPU system
  kd::MainView view;
  held_counts baseline;
};

// A header of a 25 fps frame of that colour.
inline kavo::network::image_header ndi_header(kavo::network::signal_eotf eotf, kavo::network::color_space space,
                                              double time = 1) {
  kavo::network::image_header header;
  header.fps = kavo::network::fps::fps_25;
  header.signal_eotf = eotf;
  header.color_space = space;
  header.time = time;
  return header;
}

}  // namespace kd::ndi_gl
