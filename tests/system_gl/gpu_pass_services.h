#pragma once
// A headless frame harness with what render passes need installed as the GPU system's start-up
// installs it: the resource system (GL textures), the shader pools and the backend's vertex state;
// the deferred queue runs after every frame's commits. Taken down in reverse order with the main
// context still current.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <memory>
#include <vector>

#include "system/backends/gl_program_cache.h"
#include "system/harness/frame_harness.h"
#include "system/passes/render_pass.h"
#include "system/resources/resource_system.h"
#include "system/shaders/shader_resources.h"
#include "tests/support/log_capture.h"

namespace kavo::test {

struct gpu_pass_services {
  kavo::system::frame_harness harness;
  std::unique_ptr<kavo::system::resource_system> resources;
  std::unique_ptr<kavo::system::shader_resources> shaders;
  bool started = false;
  log_capture log;  // GL's own error reports land here
  bool gl_reports_expected = false;  // a test that feeds GL bad sources

  bool start(std::function<void(uint64_t)> draw = {}) {
    kavo::system::frame_harness_desc desc;
    desc.draw = std::move(draw);
    desc.process_delete_queue = [](uint64_t frame) {
      if (kavo::system::resource_system::ptr != nullptr) kavo::system::resource_system::ptr->process_delete_queue(frame);
    };
    started = kavo::system::start_frame_harness(harness, std::move(desc));
    if (!started) return false;
    resources = std::make_unique<kavo::system::resource_system>();
    kavo::system::resource_system::ptr = resources.get();
    shaders = std::make_unique<kavo::system::shader_resources>();
    kavo::system::shader_resources::ptr = shaders.get();
    kavo::system::render_pass_init();
    return true;
  }

  void set_draw(std::function<void(uint64_t)> draw) { harness.desc.draw = std::move(draw); }

  ~gpu_pass_services() {
    if (!started) return;
    for (const auto& line : log.lines()) {
      if (!gl_reports_expected && line.find("GL debug") != std::string::npos) ADD_FAILURE() << line;
    }
    shaders->release_all_shaders();
    kavo::system::render_pass_release();
    resources->release_all_textures();
    kavo::system::system_release_backend();
    kavo::system::shader_resources::ptr = nullptr;
    shaders.reset();
    kavo::system::resource_system::ptr = nullptr;
    resources.reset();
    kavo::system::stop_frame_harness(harness);
  }
};

inline kavo::system::texture_desc target_desc(int width, int height, uint32_t format) {
  kavo::system::texture_desc desc;
  desc.width = width;
  desc.height = height;
  desc.pixel_format = format;
  desc.render_target = true;
  desc.double_buffered = false;
  desc.min_filter = 0;
  desc.mag_filter = 0;
  return desc;
}

// The texture's pixels as RGBA floats, rows from row 0.
inline std::vector<float> read_rgba(kavo::system::texture t, int width, int height) {
  std::vector<float> pixels(static_cast<size_t>(width) * height * 4);
  glGetTextureImage(kavo::system::resource_system::ptr->get_texture_handle(t), 0, GL_RGBA, GL_FLOAT,
                    static_cast<GLsizei>(pixels.size() * sizeof(float)), pixels.data());
  return pixels;
}

}  // namespace kavo::test
