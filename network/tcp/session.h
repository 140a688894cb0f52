#pragma once
// One accepted connection of the TCP frame server: a ring of eight frame slots between the sender's
// thread, which copies frames in, and the io thread, which writes them out header first. A slow client
// loses frames instead of slowing the sender. The socket is used and closed on the io thread only.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <concurrentqueue/concurrentqueue.h>

#include "core/fbstring.h"
#include "network/tcp/asio_server_context.h"
#include "network/wire/image_header.h"

namespace kavo::network {

class session : public std::enable_shared_from_this<session> {
 public:
  static constexpr int slot_count = 8;

  // Takes the context's accepted socket, so that the next accept gets a new one.
  explicit session(asio_server_context* context);
  virtual ~session();
  session(const session&) = delete;
  session& operator=(const session&) = delete;

  // Queue one frame. The header gives the lengths (payload by its geometry, audio by its audio byte
  // count); a frame whose buffers are shorter than that is dropped with an error line.
  void send_data(const image_header& header, const uint8_t* data, size_t size);
  void send_data(const image_header& header, const uint8_t* data, size_t size, const uint8_t* audio,
                 size_t audio_size);
  void send_data(const image_header& header, const fbvector<uint8_t>& data);
  void send_data(const image_header& header, const fbvector<uint8_t>& data, const fbvector<uint8_t>& audio);

  // Closes the connection on the io thread.
  void close();
  // Closes it on the calling thread; only once the io thread has ended.
  void close_now();
  bool is_active() const { return open.load(); }

 private:
  void queue_frame(const image_header& header, const uint8_t* data, size_t size, const uint8_t* audio,
                   size_t audio_size, bool with_audio);
  bool do_write_header();
  void do_write_data(int slot);
  void write_chain_ended();

  boost::asio::io_context& io_context;
  std::unique_ptr<boost::asio::ip::tcp::socket> socket;  // null after close
  std::atomic<bool> open{false};
  image_header headers[slot_count];
  fbvector<uint8_t> buffers[slot_count];  // grow to the largest frame of their slot, never shrink
  size_t frame_bytes[slot_count] = {};
  moodycamel::ConcurrentQueue<int> free_slots{1024};
  moodycamel::ConcurrentQueue<int> ready_slots{1024};
  std::mutex mutex;  // over `writing`
  bool writing = false;
};

}  // namespace kavo::network
