#pragma once
// The sending end of the TCP frame stream: accepts any number of clients on one port and queues every
// frame it is given on each connection. Each frame goes out as the 1312-byte header, then the payload
// and the audio bytes; there is no queue policy and no keep-alive. The first frame is cached and sent
// to every client as it connects, so that a new client gets a picture at once.
//
// Accepting, writing and closing all happen on one io thread; the sender's thread only copies frames
// into the connections' slots, so it never waits for the network.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/fbstring.h"
#include "network/server_consumer.h"
#include "network/tcp/asio_server_context.h"
#include "network/tcp/session.h"

namespace kavo::network {

class server final : public server_consumer {
 public:
  // Listens on `bind_address` (loopback unless the owner chooses to serve the network). A failure is
  // logged; the server then has no clients and stop still works.
  explicit server(uint16_t port, const fbstring& bind_address = "127.0.0.1");
  ~server() override;
  server(const server&) = delete;
  server& operator=(const server&) = delete;

  // `data` holds the header's payload size and `audio` its audio byte count; shorter buffers drop the
  // frame with an error line.
  void send_data(const image_header& header, const uint8_t* data, size_t size) override;
  void send_data(const image_header& header, const uint8_t* data, size_t size, const uint8_t* audio,
                 size_t audio_size) override;
  // Ends accepting, every connection and the io thread; later calls do nothing.
  void stop() override;
  bool has_clients() override;
  const image_header& get_cache_header() override { return cache_header; }
  const fbvector<uint8_t>& get_cache_data() override { return cache_data; }

 private:
  void send_frame(const image_header& header, const uint8_t* data, size_t size, const uint8_t* audio,
                  size_t audio_size, bool with_audio);
  void fill_cache(const image_header& header, const uint8_t* data, size_t size);
  void do_accept();
  void cleanup();

  std::unique_ptr<asio_server_context> context;
  std::unique_ptr<std::thread> io_thread;
  std::mutex mutex;  // over sessions, cache_header, cache_data
  std::vector<std::shared_ptr<session>> sessions;
  std::atomic<bool> stopping{false};
  std::atomic<bool> io_finished{false};
  image_header cache_header;
  fbvector<uint8_t> cache_data;
};

}  // namespace kavo::network
