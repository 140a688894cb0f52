#pragma once
// A texture-sharing receiver over the GPU stub: the resource system and texture pool of
// tests/system/stub_texture_services.h, a texture uploader on the stub transfer backend (whose upload
// thread a test can hold at its start), servers of this process in a private server directory, and a
// frame callback that keeps what it is given.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <vector>

#include "KavoDisplayCommon/texture_share/texture_share_receiver.h"
#include "platform/texture_share/server_listing.h"
#include "platform/texture_share/texture_share_server.h"
#include "system/transfers/texture_uploader.h"
#include "tests/platform_texture_share/private_directory.h"
#include "tests/platform_texture_share/test_frames.h"
#include "tests/support/wait_until.h"
#include "tests/system/stub_texture_services.h"
#include "tests/system/stub_transfer_backend.h"

namespace kd_texture_share_tests {

namespace ts = kavo::platform::texture_share;

struct delivered_frame {
  kavo::network::image_header header;
  kavo::system::texture texture;
};

class receiver_rig {
 public:
  explicit receiver_rig(bool held_upload_thread = false) {
    if (held_upload_thread) m_held = std::make_unique<std::binary_semaphore>(0);
  }
  ~receiver_rig() {
    receiver.reset();
    let_uploads_run();
    stop_uploader();
    for (const auto& frame : frames) services.resources->release(frame.texture);
  }

  bool start_uploader() {
    uploader = std::make_unique<kavo::system::texture_uploader>(gpu.backend());
    std::binary_semaphore* held = m_held.get();
    if (!uploader->init([held] {
          if (held != nullptr) held->acquire();
        }))
      return false;
    kavo::system::texture_uploader::ptr = uploader.get();
    return true;
  }
  void stop_uploader() {
    if (!uploader) return;
    uploader->release();
    kavo::system::texture_uploader::ptr = nullptr;
    uploader.reset();
  }
  void let_uploads_run() {
    if (m_held && !m_released) m_held->release();
    m_released = true;
  }

  // A server of this process and the description a finder would give for it (the newest of that name).
  kd::TextureShareDesc serve(const std::string& name) {
    servers.push_back(ts::create_server(name));
    kd::TextureShareDesc newest;
    for (auto& found : ts::list_servers()) {
      if (found->name == name) newest = std::move(found);
    }
    return newest;
  }

  void install_callback() {
    receiver->set_frame_callback([this](const kavo::network::image_header& header, kavo::system::texture texture) {
      std::lock_guard lock(mutex);
      delivered_frame frame;
      frame.header.copy_from(header);
      frame.texture = texture;
      frames.push_back(std::move(frame));
    });
  }

  size_t delivered() {
    std::lock_guard lock(mutex);
    return frames.size();
  }

  // Publishes frame `k` on server `s` and waits until the receiver's handler has taken it.
  bool publish_and_wait(size_t s, uint32_t k, int width, int height, uint32_t format) {
    const double before = receiver->frame_counter.load();
    const auto bytes = kavo::test::texture_share::frame_bytes(k, width, height, format);
    return servers.at(s)->publish(bytes.data(), width, height, format) &&
           kavo::test::wait_until([&] { return receiver->frame_counter.load() > before; });
  }

  std::vector<uint8_t> texture_bytes(kavo::system::texture t) {
    return gpu.texture_bytes(services.resources->get_texture_handle(t));
  }
  uint32_t texture_format(kavo::system::texture t) {
    kavo::system::texture_desc desc;
    services.resources->get_texture_desc(t, desc);
    return desc.pixel_format;
  }

  kavo::test::texture_share::private_directory directory;
  kavo::test::stub_texture_services services;
  kavo::test::stub_transfer_gpu gpu;
  std::unique_ptr<kavo::system::texture_uploader> uploader;
  std::vector<std::unique_ptr<ts::server>> servers;
  std::unique_ptr<kd::TextureShareReceiver> receiver = std::make_unique<kd::TextureShareReceiver>();
  std::mutex mutex;
  std::vector<delivered_frame> frames;

 private:
  // Kept until the uploader is gone: its thread may still be inside the acquire that release woke.
  std::unique_ptr<std::binary_semaphore> m_held;
  bool m_released = false;
};

}  // namespace kd_texture_share_tests
