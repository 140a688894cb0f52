// The GPU system's start-up and release on a headless device, played with the frame harness as the
// shell plays its frames: init, init_deferred at the first frame, frames, release; twice in a process.
// This program starts and shuts down the process logger itself, so it shares no logger with others.
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <optional>
#include <vector>

#include "core/log/logger.h"
#include "system/buffers/gfx_buffer_pool.h"
#include "system/compute/compute_resources.h"
#include "system/copies/texture_readback.h"
#include "system/gpu/render_system.h"
#include "system/harness/frame_harness.h"
#include "system/luts/lut_resources.h"
#include "system/memory/memory_pool.h"
#include "system/passes/render_pass.h"
#include "system/resources/resource_system.h"
#include "system/resources/texture_pool.h"
#include "system/shaders/shader_resources.h"
#include "system/system_init.h"
#include "system/tasks/task_manager.h"
#include "system/tasks/task_scheduler.h"
#include "system/transfers/async_resources.h"
#include "system/transfers/gfx_processor.h"
#include "system/transfers/texture_downloader.h"
#include "system/transfers/texture_uploader.h"
#include "tests/system_start/started_system.h"

namespace {
using namespace kavo::system;

// Half floats of 0.5, 0.25, 1 and 1.
constexpr uint16_t cleared_pixel[4] = {0x3800, 0x3400, 0x3C00, 0x3C00};

void expect_every_pointer_null() {
  EXPECT_EQ(resource_system::ptr, nullptr);
  EXPECT_EQ(texture_pool::ptr, nullptr);
  EXPECT_EQ(render_system::ptr, nullptr);
  EXPECT_EQ(task_manager::ptr, nullptr);
  EXPECT_EQ(task_scheduler::ptr, nullptr);
  EXPECT_EQ(memory_pool::ptr, nullptr);
  EXPECT_EQ(gfx_buffer_pool::ptr, nullptr);
  EXPECT_EQ(gfx_processor::ptr, nullptr);
  EXPECT_EQ(texture_uploader::ptr, nullptr);
  EXPECT_EQ(texture_downloader::ptr, nullptr);
  EXPECT_EQ(texture_transfers::ptr, nullptr);
  EXPECT_EQ(shader_resources::ptr, nullptr);
  EXPECT_EQ(compute_resources::ptr, nullptr);
  EXPECT_EQ(lut_resources::ptr, nullptr);
  EXPECT_FALSE(texture::empty_2d);
  EXPECT_FALSE(texture::empty_3d);
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(system_start, a_cleared_1080p_half_float_target_is_read_back_in_the_third_frame_after_the_request) {
  std::vector<uint16_t> out(1920 * 1080 * 4, 0);
  texture target;
  std::optional<uint64_t> delivered_in;
  kavo::test::started_system gpu;
  ASSERT_TRUE(gpu.start([&](uint64_t frame) {
    if (frame != 2) return;
    render_pass_desc clear;
    clear.destination = target.id;
    clear.shader = render_system::ptr->convert_shader.id;
    clear.load_action = render_pass_desc::load_clear;
    clear.clear_color[0] = 0.5f;
    clear.clear_color[1] = 0.25f;
    clear.clear_color[2] = 1.0f;
    clear.clear_color[3] = 1.0f;
    clear.vertex_layout = render_pass_desc::no_vertices;
    clear.name = "clear";
    render_system::ptr->render_pass(clear);
    download_texture_data(target, {out.data(), out.size() * sizeof(uint16_t)},
                          [&](range) { delivered_in = gpu.harness.frame_number; });
  }));
  EXPECT_FALSE(is_deferred_init_done()) << "the GPU threads start at the first frame";
  EXPECT_EQ(gfx_processor::ptr, nullptr);
  EXPECT_EQ(texture_pool::ptr->total_count.load(), 0u) << "the pool starts empty";

  texture_desc desc;
  desc.width = 1920;
  desc.height = 1080;
  desc.pixel_format = texture::RGBA16F;
  desc.render_target = true;
  desc.double_buffered = false;
  target = resource_system::ptr->new_texture(desc);
  ASSERT_TRUE(target);

  ASSERT_TRUE(run_harness_frames(gpu.harness, 5));
  EXPECT_TRUE(is_deferred_init_done());
  EXPECT_NE(gfx_processor::ptr, nullptr);
  EXPECT_NE(texture_uploader::ptr, nullptr);
  EXPECT_NE(texture_downloader::ptr, nullptr);
  EXPECT_TRUE(is_compute_available());
  ASSERT_TRUE(delivered_in.has_value());
  EXPECT_EQ(*delivered_in, 5u);
  size_t wrong = 0;
  for (size_t i = 0; i < out.size(); ++i) wrong += out[i] != cleared_pixel[i % 4] ? 1 : 0;
  EXPECT_EQ(wrong, 0u);

  // The built-in white textures: one opaque white BGRA8 pixel, in 2D and in 3D.
  for (texture empty : {texture::empty_2d, texture::empty_3d}) {
    texture_desc stored;
    ASSERT_TRUE(resource_system::ptr->get_texture_desc(empty, stored));
    EXPECT_EQ(stored.pixel_format, texture::BGRA8);
    EXPECT_EQ(stored.width, 1);
  }
  uint8_t white[4] = {};
  std::optional<uint64_t> white_in;
  gpu.harness.desc.draw = [&](uint64_t) {
    if (!white_in) download_texture_data(texture::empty_2d, {white, 4}, [&](range) { white_in = 1; });
  };
  ASSERT_TRUE(run_harness_frames(gpu.harness, 4));
  ASSERT_TRUE(white_in.has_value());
  EXPECT_EQ(std::vector<uint8_t>(white, white + 4), (std::vector<uint8_t>{255, 255, 255, 255}));

  init_deferred();  // a second call starts nothing and logs nothing
  resource_system::ptr->release(target);
  gpu.stop();
  const std::string log = gpu.log_text();
  EXPECT_EQ(count_of(log, "kavo::system::init_deferred complete"), 1u);
  EXPECT_EQ(count_of(log, "kavo::system::init complete"), 1u);
  // Without the right to raise it, the refusal is logged and the start goes on.
  if (geteuid() != 0) {
    EXPECT_EQ(count_of(log, "kavo::system::init: setpriority(-10) failed"), 1u);
  }
}

TEST(system_start, release_clears_every_pointer_and_pool_and_a_second_start_in_the_process_works) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    kavo::test::started_system gpu;
    ASSERT_TRUE(gpu.start({}));
    ASSERT_TRUE(run_harness_frames(gpu.harness, 3));
    // Objects of every pool in use at shutdown, as an application that leaves some behind.
    texture_desc desc;
    desc.width = 64;
    desc.height = 64;
    const texture pooled = texture_pool::ptr->get_texture(desc);
    resource_system::ptr->release(pooled);
    EXPECT_EQ(texture_pool::ptr->total_count.load(), 1u);
    gfx_buffer_pool::release(gfx_buffer_pool::get_buffer({100, 1}));
    EXPECT_EQ(gfx_buffer_pool::free_count(), 1u);
    compute_buffer_desc buffer;
    buffer.size = 256;
    EXPECT_TRUE(compute_resources::ptr->new_compute_buffer(buffer));
    EXPECT_TRUE(memory_pool::ptr->alloc(4096, "left behind").data != nullptr);
    ASSERT_TRUE(kavo::core::is_logger_started());

    gpu.stop();
    expect_every_pointer_null();
    EXPECT_EQ(gfx_buffer_pool::free_count(), 0u);
    EXPECT_FALSE(is_deferred_init_done());
    EXPECT_FALSE(kavo::core::is_logger_started());
    EXPECT_NE(gpu.log_text().find("Released 1 compute buffers"), std::string::npos);
  }
}

TEST(system_start, release_leaves_running_a_logger_it_did_not_start) {
  kavo::test::temp_dir folder;
  const std::string own_log = folder.file("shell.log");
  kavo::core::start_logger(own_log.c_str(), kavo::core::LogLevel::Default);
  {
    kavo::test::started_system gpu;
    ASSERT_TRUE(gpu.start({}));
    ASSERT_TRUE(run_harness_frames(gpu.harness, 2));
    gpu.stop();
  }
  ASSERT_TRUE(kavo::core::is_logger_started()) << "the shell's own shutdown lines still reach its log";
  kavo::core::log()->info("after the release");
  kavo::core::shutdown_logger();
  std::ifstream in(own_log);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("kavo::system::init complete"), std::string::npos);
  EXPECT_NE(text.str().find("after the release"), std::string::npos);
}

}  // namespace
