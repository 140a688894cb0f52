#pragma once
// A headless frame harness with what the built-in passes need, installed as the GPU system's start-up
// installs it: resource system, texture pool, shader pool, LUT pool, then render_system::init (the
// ten programs and the two built-in textures). Taken down in reverse order with the main context
// current. A test's passes run inside a harness frame through run_pass().
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <functional>
#include <memory>
#include <vector>

#include "system/backends/gl_program_cache.h"
#include "system/harness/frame_harness.h"
#include "system/luts/lut_resources.h"
#include "system/resources/resource_system.h"
#include "system/resources/texture_pool.h"
#include "system/shaders/shader_resources.h"
#include "tests/support/log_capture.h"

namespace kavo::test {

struct builtin_pass_services {
  kavo::system::frame_harness harness;
  std::unique_ptr<kavo::system::resource_system> resources;
  std::unique_ptr<kavo::system::texture_pool> pool;
  std::unique_ptr<kavo::system::shader_resources> shaders;
  std::unique_ptr<kavo::system::lut_resources> luts;
  kavo::system::render_system* renderer = nullptr;
  bool started = false;
  log_capture log;

  bool start() {
    started = kavo::system::start_frame_harness(harness, {});
    if (!started) return false;
    resources = std::make_unique<kavo::system::resource_system>();
    kavo::system::resource_system::ptr = resources.get();
    pool = std::make_unique<kavo::system::texture_pool>();
    kavo::system::texture_pool::ptr = pool.get();
    shaders = std::make_unique<kavo::system::shader_resources>();
    kavo::system::shader_resources::ptr = shaders.get();
    luts = std::make_unique<kavo::system::lut_resources>();
    kavo::system::lut_resources::ptr = luts.get();
    renderer = kavo::system::render_system::ptr;
    renderer->init();
    return true;
  }

  // Runs `passes` inside one frame, then a few more frames so deferred releases land.
  bool run_pass(std::function<void()> passes) {
    harness.desc.draw = [&passes](uint64_t) { passes(); };
    const bool ran = kavo::system::run_harness_frame(harness);
    harness.desc.draw = {};
    return ran && kavo::system::run_harness_frames(harness, 4);
  }

  ~builtin_pass_services() {
    if (!started) return;
    for (const auto& line : log.lines()) {
      if (line.find("GL debug") != std::string::npos) ADD_FAILURE() << line;
    }
    kavo::system::run_harness_frames(harness, 4);
    luts->release_all_lut();
    renderer->release();
    pool->release();
    shaders->release_all_shaders();
    resources->release_all_textures();
    kavo::system::system_release_backend();
    kavo::system::lut_resources::ptr = nullptr;
    luts.reset();
    kavo::system::shader_resources::ptr = nullptr;
    shaders.reset();
    kavo::system::texture_pool::ptr = nullptr;
    pool.reset();
    kavo::system::resource_system::ptr = nullptr;
    resources.reset();
    kavo::system::stop_frame_harness(harness);
  }
};

// An RGBA32F texture of `pixels` (rows from row 0), with linear or nearest filters.
inline kavo::system::texture float_texture(const std::vector<float>& pixels, int width, int height, bool linear,
                                           bool render_target = false) {
  kavo::system::texture_desc desc;
  desc.width = width;
  desc.height = height;
  desc.pixel_format = kavo::system::texture::RGBA32F;
  desc.render_target = render_target;
  desc.double_buffered = false;
  desc.min_filter = linear ? 1 : 0;
  desc.mag_filter = desc.min_filter;
  if (!pixels.empty()) desc.data = {const_cast<float*>(pixels.data()), pixels.size() * sizeof(float)};
  return kavo::system::resource_system::ptr->new_texture(desc);
}

inline kavo::system::texture float_target(int width, int height) { return float_texture({}, width, height, false, true); }

// The texture's pixels as RGBA floats, rows from row 0.
inline std::vector<float> read_pixels(kavo::system::texture t, int width, int height) {
  std::vector<float> pixels(static_cast<size_t>(width) * height * 4);
  glGetTextureImage(kavo::system::resource_system::ptr->get_texture_handle(t), 0, GL_RGBA, GL_FLOAT,
                    static_cast<GLsizei>(pixels.size() * sizeof(float)), pixels.data());
  return pixels;
}

}  // namespace kavo::test
