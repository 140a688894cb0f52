#pragma once
// The receiving end of the TCP frame stream: connects to a `server`, reads header, payload and audio
// of each frame straight into buffers that the owner lends through memory_pool, and tells the owner
// through on_timeout when the connection ends. All reads and every pool call run on one network thread
// ("network.client"), in frame order.
//
// The stream is outside input: a header without the magic or outside the frame link's bounds
// (frame_fits) closes the connection, since the receiver can no longer tell where the next frame starts.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "core/fbstring.h"
#include "network/client_base.h"
#include "network/memory_pool.h"
#include "network/tcp/asio_context.h"
#include "network/wire/image_header.h"

namespace kavo::network {

class client final : public client_base, public std::enable_shared_from_this<client> {
 public:
  client(memory_pool& pool, const fbstring& host, uint16_t port);
  ~client() override;  // ends the network thread when stop was not called
  client(const client&) = delete;
  client& operator=(const client&) = delete;

  // Connects and starts reading; false (logged) when the connection cannot be made. The client must be
  // owned by a std::shared_ptr. A client starts once.
  bool start(std::function<void()> on_timeout) override;
  // Closes the connection and ends the network thread; on_timeout is not called for it.
  void stop() override;

 private:
  void read_header();
  void read_data();
  void read_audio_data();
  void skip_frame(uint64_t remaining);
  void deliver();
  void connection_ended();
  void run_network_thread(std::shared_ptr<asio_context> kept);

  image_header header;
  std::shared_ptr<asio_context> context;  // null after stop
  asio_context* net;  // the same context for the completions; the network thread keeps it alive
  std::thread runner;
  std::function<void()> on_timeout;
  memory_pool& pool;
  fbstring host;
  uint16_t port;
  uint8_t* data = nullptr;
  uint8_t* audio = nullptr;
  int request_id = -1;
  fbvector<uint8_t> scratch;  // where a frame goes that no pool buffer was lent for
  std::atomic<bool> stopping{false};
  bool ended = false;  // network thread only
  std::atomic<std::thread::id> network_thread{};
};

}  // namespace kavo::network
