/*
 * Carries frames from the sender's thread to one client's socket through numbered slots.
 * queue_frame takes a slot from free_slots, fills it and passes it on through ready_slots; on the
 * io thread do_write_header and do_write_data send it, return it and go on to the next ready slot
 * until none is left. `writing` tells whether such a chain is running, so that one at most writes
 * to the socket. A slot number is held by one side at a time, which is why the slot arrays need no
 * lock.
 */
#include "network/tcp/session.h"

#include <cstring>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "core/log/logger.h"
#include "network/wire/frame_limits.h"

namespace kavo::network {
using core::log;
namespace asio = boost::asio;
using boost::system::error_code;

session::session(asio_server_context* context)
    : io_context(*context->io_context), socket(std::move(context->socket)) {
  open.store(socket && socket->is_open());
  for (int slot = 0; slot < slot_count; ++slot) free_slots.enqueue(slot);
  log()->debug("session::session");
}

session::~session() { log()->debug("session::~session"); }

void session::send_data(const image_header& header, const uint8_t* data, size_t size) {
  queue_frame(header, data, size, nullptr, 0, false);
}

void session::send_data(const image_header& header, const uint8_t* data, size_t size, const uint8_t* audio,
                        size_t audio_size) {
  queue_frame(header, data, size, audio, audio_size, true);
}

// Empty data is dropped here without a log line, whatever the header says.
void session::send_data(const image_header& header, const fbvector<uint8_t>& data) {
  if (data.empty()) return;
  send_data(header, data.data(), data.size());
}

void session::send_data(const image_header& header, const fbvector<uint8_t>& data, const fbvector<uint8_t>& audio) {
  if (data.empty()) return;
  send_data(header, data.data(), data.size(), audio.empty() ? nullptr : audio.data(), audio.size());
}

void session::queue_frame(const image_header& header, const uint8_t* data, size_t size, const uint8_t* audio,
                          size_t audio_size, bool with_audio) {
  // Checked before the header's sizes are used for any copy; a refused header is dropped without a
  // log line.
  if (!frame_fits(header)) return;
  if (!is_active()) {
    if (with_audio)
      log()->debug("send_data !is_active()");
    else
      log()->error("send_data !is_active()");
    return;
  }
  const uint64_t payload_size = header.payload_size();
  const uint64_t audio_count = header.audio.size;
  // The header says how many bytes go out; reading them from shorter buffers would read past them.
  if (data == nullptr || size < payload_size || audio_size < audio_count || (audio_count != 0 && audio == nullptr)) {
    log()->error("session::send_data frame size in bytes mismatch!");
    return;
  }
  // The tries follow each other without a wait. With all eight slots queued or being written, a
  // ninth frame is the one dropped; those already queued stay.
  int slot = -1;
  bool taken = false;
  for (int tries = 0; tries < 10 && !taken; ++tries) taken = free_slots.try_dequeue(slot);
  if (!taken) {
    log()->error("send_data try_times <= 0");
    return;
  }
  headers[slot].copy_from(header);
  // The audio follows the payload directly: 1000 payload bytes and 200 audio bytes give a total of
  // 1200, with the audio at offset 1000.
  const size_t total = static_cast<size_t>(payload_size + audio_count);
  fbvector<uint8_t>& buffer = buffers[slot];
  if (buffer.size() < total) buffer.resize(total);
  std::memcpy(buffer.data(), data, payload_size);
  if (audio_count != 0) std::memcpy(buffer.data() + payload_size, audio, audio_count);
  // The buffer may be longer than the frame: 100 bytes in a slot that once held 300 leave its size
  // at 300, so the length to send is kept apart.
  frame_bytes[slot] = total;
  // The slot must be queued before `writing` is read. Then either the running chain finds it in
  // write_chain_ended, or that chain has already cleared `writing` and a new one starts here.
  ready_slots.enqueue(slot);

  std::lock_guard lock(mutex);
  if (writing) return;
  writing = true;
  asio::post(io_context, [self = shared_from_this()] {
    if (!self->do_write_header()) self->write_chain_ended();
  });
}

// Returns true when a write was started. After false nothing is pending, and the caller has to
// call write_chain_ended.
bool session::do_write_header() {
  if (!socket) return false;
  log()->debug("do_write_header...");
  int slot = -1;
  bool taken = false;
  for (int tries = 0; tries < 5 && !taken; ++tries) taken = ready_slots.try_dequeue(slot);
  if (!taken) return false;
  // The write reads headers[slot] until its handler runs. The captured self keeps the session
  // alive, and the slot is not back in free_slots, so queue_frame cannot overwrite it.
  asio::async_write(*socket, asio::buffer(static_cast<const void*>(&headers[slot]), sizeof(image_header)),
                    [this, self = shared_from_this(), slot](const error_code& error, size_t bytes) {
                      if (error) {
                        close_now();
                        return write_chain_ended();
                      }
                      log()->debug("do_write_header done [{}]", bytes);
                      do_write_data(slot);
                    });
  return true;
}

void session::do_write_data(int slot) {
  if (!socket) return write_chain_ended();
  log()->debug("do_write_data...");
  asio::async_write(*socket, asio::buffer(buffers[slot].data(), frame_bytes[slot]),
                    [this, self = shared_from_this(), slot](const error_code& error, size_t bytes) {
                      if (error) {
                        close_now();
                      } else {
                        log()->debug("do_write_data OK [{}]", bytes);
                        free_slots.enqueue(slot);
                      }
                      // After an error close_now has reset the socket, so do_write_header returns
                      // false and the chain ends.
                      if (!do_write_header()) write_chain_ended();
                    });
}

void session::write_chain_ended() {
  std::lock_guard lock(mutex);
  // A frame queued after the last take would otherwise wait for the next send to be written.
  if (socket && ready_slots.size_approx() != 0) {
    // `writing` stays true, so queue_frame starts no second chain meanwhile. The step is posted
    // because calling it here could lock the mutex again.
    asio::post(io_context, [self = shared_from_this()] {
      if (!self->do_write_header()) self->write_chain_ended();
    });
    return;
  }
  writing = false;
}

void session::close() {
  asio::post(io_context, [self = shared_from_this()] { self->close_now(); });
}

void session::close_now() {
  // Cleared first, so that queue_frame turns new frames away while the socket closes.
  open.store(false);
  if (!socket) return;
  error_code ignored;
  socket->shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket->close(ignored);
  socket.reset();
}

}  // namespace kavo::network
