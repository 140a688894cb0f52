#pragma once
// Frames of one texture-sharing server turned into textures for the display road. The client's thread
// takes each new image, the header is stamped (size, the wire format of texture_share_layout.h, and
// `time` from `frame_counter`, which counts every frame that reached the handler over the receiver's
// life), and the image is pushed into the GPU system's texture uploader; the upload's callback calls
// `frame_callback` (header, texture) on the upload thread, under the callback mutex. The callback owns
// the texture it is given. With every upload slot busy a frame is dropped, logged and counted.
//
// Frames still in the uploader when their connection ends are never delivered: their textures go back
// to the resource system, so a source that was closed cannot deliver after its close.
//
// connect, disconnect, set_frame_callback and has_new_frame belong to one thread (the main thread); the
// callback must not call set_frame_callback (the mutex it takes is held around the call).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "KavoDisplayCommon/texture_share/texture_share_finder.h"
#include "network/wire/image_header.h"
#include "platform/texture_share/texture_share_client.h"
#include "system/gpu/resource_id.h"

namespace kd {

class TextureShareReceiver {
 public:
  using FrameCallback = std::function<void(const kavo::network::image_header&, kavo::system::texture)>;

  TextureShareReceiver();
  ~TextureShareReceiver();  // disconnects; later uploads of its frames give their textures back
  TextureShareReceiver(const TextureShareReceiver&) = delete;
  TextureShareReceiver& operator=(const TextureShareReceiver&) = delete;

  // Disconnects first. False, after one error line, for a null description, a GPU system that is not
  // running (no resource system or no running uploader), or a server that cannot be read.
  bool connect(TextureShareDesc desc);
  void disconnect();
  void set_frame_callback(FrameCallback callback);
  bool has_new_frame() const;

  uint64_t frames_dropped() const { return m_dropped.load(); }

  std::atomic<bool> connected{false};
  std::atomic<double> frame_counter{0.0};

 private:
  // What the upload thread shares with the receiver; upload callbacks hold it, so it outlives a receiver
  // destroyed while frames are in flight.
  struct frame_delivery {
    std::mutex callback_mutex;  // guards the two below, and is held while the callback runs
    FrameCallback frame_callback;
    uint64_t connection = 0;  // the connection whose frames are delivered; 0 while none
  };
  static void deliver(const std::shared_ptr<frame_delivery>& delivery, uint64_t connection,
                      const kavo::network::image_header& header, kavo::system::texture texture);

  void on_new_frame(kavo::platform::texture_share::client& source);
  void count_drop(const char* why);

  std::shared_ptr<frame_delivery> m_delivery = std::make_shared<frame_delivery>();

  // The header of the latest frame and the count it takes its time from, updated together.
  struct header_state {
    std::mutex header_mutex;
    kavo::network::image_header header;
  } m_header;

  // The client's thread's own (one client at a time; the previous one's thread is joined first).
  struct handler_state {
    kavo::platform::texture_share::frame_image image;
    uint32_t refused_format = 0;  // said once per run of frames of one unshown format
    std::chrono::steady_clock::time_point last_drop_log{};
  } m_handler;

  // The connecting thread's own.
  std::unique_ptr<kavo::platform::texture_share::client> m_client;
  uint64_t m_connections = 0;

  std::atomic<uint64_t> m_dropped{0};
};

}  // namespace kd
