#pragma once
// The frame harness with the GPU system's own start-up behind it, as the shell runs it: init with a
// log of its own, init_deferred at the first frame, frames, release, then the harness stops.
#include <pthread.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "core/log/logger.h"
#include "system/harness/frame_harness.h"
#include "system/system_init.h"
#include "tests/support/temp_dir.h"

namespace kavo::test {

struct started_system {
  kavo::system::frame_harness harness;
  kavo::test::temp_dir folder;
  std::string log_path = folder.file("gpu.log");
  bool started = false;

  bool start(std::function<void(uint64_t)> draw) {
    kavo::system::frame_harness_desc desc;
    desc.system_services = true;
    desc.draw = [draw = std::move(draw)](uint64_t frame) {
      if (frame == 1) kavo::system::init_deferred();  // as the display application does at its first frame
      if (draw) draw(frame);
    };
    if (!kavo::system::start_frame_harness(harness, std::move(desc))) return false;
    kavo::system::system_desc system;
    system.log_path = log_path.c_str();
    system.log_level = kavo::core::LogLevel::Debug;
    system.device = harness.provider.get();
    system.command_queue = harness.main_queue;
    system.app_thread = pthread_self();
    system.raise_priority = true;
    system.enable_compute = true;
    kavo::system::init(system);
    started = true;
    return true;
  }

  void stop() {
    if (!started) return;
    started = false;
    kavo::system::release();
    kavo::system::stop_frame_harness(harness);
  }
  ~started_system() { stop(); }

  std::string log_text() const {
    std::ifstream in(log_path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

}  // namespace kavo::test
