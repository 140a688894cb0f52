/*
 * Receives frames as a chain of asynchronous reads. read_header leads to read_data, then to
 * read_audio_data if the frame has audio, and deliver hands the frame to the pool and starts the
 * next header. Without a buffer, skip_frame drains the frame instead. At most one read is pending
 * at a time, so the header, buffer pointers and request id need no lock. Each completion holds a
 * shared_ptr to the client, which keeps it alive until the completion has run or been destroyed.
 */
#include "network/tcp/client.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>

#include "core/log/logger.h"
#include "core/threads/thread_name.h"
#include "network/wire/frame_limits.h"

namespace kavo::network {
using core::log;
namespace asio = boost::asio;
using boost::system::error_code;

namespace {

constexpr size_t scratch_bytes = 1 << 20;

uint64_t wall_clock_us() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Runs the context until it is stopped. A throwing completion (an owner's callback) is logged and the
// thread goes on, so the owner's stop still finds it.
void run_context(const std::shared_ptr<asio_context>& context) {
  core::utils::set_thread_name("network.client");
  while (true) {
    try {
      // Returns normally once the context is stopped or out of work. After an exception it may
      // simply be called again, without a restart.
      context->io_context.run();
      return;
    } catch (const std::exception& e) {
      log()->error("client: network thread: {}", e.what());
    } catch (...) {
      log()->error("client: network thread: unknown exception");
    }
  }
}

}  // namespace

client::client(memory_pool& frame_pool, const fbstring& server_host, uint16_t server_port)
    : context(std::make_shared<asio_context>()),
      net(context.get()),
      pool(frame_pool),
      host(server_host),
      port(server_port) {}

client::~client() {
  // Not joinable means that no thread was started or that stop has already joined it.
  if (!runner.joinable()) return;
  // Only reached without stop; a pending read would still hold the client, so nothing waits here.
  net->work.reset();
  net->io_context.stop();
  if (std::this_thread::get_id() == network_thread.load())
    runner.detach();  // the client goes from inside a completion: the thread keeps the context to the end
  else
    runner.join();
}

bool client::start(std::function<void()> timeout_callback) {
  // context is null after stop and runner is joinable after a successful start, so both cases are
  // turned away. A start that failed to connect may be tried again.
  if (!context || runner.joinable()) {
    log()->error("client::start() the client starts once");
    return false;
  }
  // shared_from_this in the reads would throw without an owning shared_ptr, so this is checked
  // before anything is connected.
  auto self = weak_from_this().lock();
  if (!self) {
    log()->error("client::start() the client must be owned by a std::shared_ptr");
    return false;
  }
  try {
    // address_configured leaves out address families for which this machine has no non-loopback
    // address.
    const auto endpoints = context->resolver.resolve(host, std::to_string(port),
                                                     asio::ip::resolver_base::address_configured);
    asio::connect(context->socket, endpoints);
  } catch (const std::exception& e) {
    log()->error("client::start() Exception: {}", e.what());
    return false;
  } catch (...) {
    log()->error("client::start() Unknown Exception");
    return false;
  }
  // Set before the thread exists, so the completions can read it without a lock.
  on_timeout = std::move(timeout_callback);
  // This only queues the read; its completion cannot run until the thread calls run().
  read_header();
  context->work = std::make_unique<asio_context::work_guard>(context->io_context.get_executor());
  try {
    runner = std::thread([kept = context] { run_context(kept); });
  } catch (const std::exception& e) {
    log()->error("client::start() could not start the network thread: {}", e.what());
    context->work.reset();
    error_code ignored;
    context->socket.close(ignored);
    return false;
  }
  network_thread.store(runner.get_id());
  return true;
}

void client::stop() {
  log()->debug("client::stop()");
  if (!context) return;
  // Set before the socket closes, so that a read ended by the close does not report a time-out.
  stopping.store(true);
  // Emptying the member makes a second stop return early and a later start fail, while the local
  // pointer keeps the context alive here.
  const std::shared_ptr<asio_context> ctx = std::move(context);
  // With no network thread, nothing else uses the socket and it can be closed directly.
  if (!runner.joinable()) {
    error_code ignored;
    ctx->socket.close(ignored);
    return;
  }
  // The socket belongs to the network thread: it is closed there.
  asio::post(ctx->io_context, [ctx] {
    error_code ignored;
    ctx->socket.close(ignored);
    ctx->io_context.stop();
  });
  ctx->work.reset();
  // A thread cannot join itself.
  if (std::this_thread::get_id() == network_thread.load()) return;  // from a callback: the destructor joins
  runner.join();
}

void client::read_header() {
  // async_read completes only with the whole header or an error, so the checks never see part of
  // one.
  asio::async_read(net->socket, asio::buffer(static_cast<void*>(&header), sizeof(header)),
                   [this, self = shared_from_this()](const error_code& error, size_t) {
                     if (error) return connection_ended();
                     if (!header.has_magic() || !frame_fits(header)) {
                       log()->warn(
                           "client::read_header: header out of bounds ({}x{}, format {}, audio {} bytes); "
                           "closing the connection",
                           header.width, header.height, static_cast<int32_t>(header.pixel_format), header.audio.size);
                       return connection_ended();
                     }
                     log()->debug("client::read_header {}x{}x{}", header.width, header.height,
                                  header.bytes_per_pixel & 7);
                     // Written over the sender's value, so the pool gets this machine's clock in
                     // finalize.
                     header.send_time_us = wall_clock_us();  // the receive time
                     read_data();
                   });
}

void client::read_data() {
  const uint64_t payload_size = header.payload_size();
  const uint64_t audio_size = header.audio.size;
  // Cleared so that a pointer left from the last frame cannot pass for a newly lent buffer.
  data = nullptr;
  audio = nullptr;
  // A frame without audio passes null instead of an audio pointer, so no audio buffer is asked
  // for.
  request_id = pool.request(&data, payload_size, audio_size != 0 ? &audio : nullptr, audio_size, false);
  if (request_id < 0 || data == nullptr || (audio_size != 0 && audio == nullptr)) {
    // A valid id with a buffer missing is still an open request and must be given back.
    if (request_id >= 0) pool.cancel(request_id);
    request_id = -1;
    // The frame's bytes must still leave the stream to stay in step with the next header.
    return skip_frame(payload_size + audio_size);
  }
  // The read writes straight into the lent memory, which must stay valid until finalize or cancel.
  asio::async_read(net->socket, asio::buffer(data, payload_size),
                   [this, self = shared_from_this()](const error_code& error, size_t bytes) {
                     if (error) return connection_ended();
                     log()->debug("client::read_data read({}) == expected_size({}) req_id({})", bytes,
                                  header.payload_size(), request_id);
                     if (header.audio.size != 0) return read_audio_data();
                     deliver();
                   });
}

void client::read_audio_data() {
  asio::async_read(net->socket, asio::buffer(audio, header.audio.size),
                   [this, self = shared_from_this()](const error_code& error, size_t bytes) {
                     if (error) return connection_ended();
                     log()->debug("client::read_data read({}) == expected_size({}) req_id({})", bytes,
                                  header.audio.size, request_id);
                     deliver();
                   });
}

// Reads and drops the frame in pieces of at most 1 MiB: 2,500,000 bytes go as 1,048,576, 1,048,576
// and 402,848, and then the next header is read. Asio does not run a completion inside the call
// that starts the read, so the pieces do not deepen the stack.
void client::skip_frame(uint64_t remaining) {
  if (remaining == 0) return read_header();
  // Sized on the first skip, so a client that always gets buffers never allocates it.
  scratch.resize(scratch_bytes);
  const size_t piece = static_cast<size_t>(std::min<uint64_t>(remaining, scratch.size()));
  asio::async_read(net->socket, asio::buffer(scratch.data(), piece),
                   [this, self = shared_from_this(), remaining](const error_code& error, size_t bytes) {
                     if (error) return connection_ended();
                     skip_frame(remaining - bytes);
                   });
}

void client::deliver() {
  // The id is reset as it is passed on, so a connection that ends later does not cancel a finished
  // request.
  pool.finalize(std::exchange(request_id, -1), header);
  read_header();
}

void client::connection_ended() {
  // A frame cut off midway gives its buffers back here, before the owner hears of the end.
  if (request_id >= 0) pool.cancel(std::exchange(request_id, -1));
  // Keeps the close and the callback from happening twice.
  if (ended) return;
  ended = true;
  error_code ignored;
  net->socket.close(ignored);
  if (stopping.load() || !on_timeout) return;
  // Comes last, with no member used after it; the owner may call stop from here, and the running
  // completion still holds the client.
  on_timeout();
}

}  // namespace kavo::network
