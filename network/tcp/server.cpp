/*
 * Fans each frame out from the caller's thread to the connected sessions, while one io thread
 * accepts clients and does the socket work. The constructor opens the listener, posts do_accept
 * and starts that thread; do_accept then keeps itself going by starting the next accept from its
 * own handler. Senders and the accept handler meet at the mutex, which covers the session list and
 * the cached frame. stop ends the loop through `stopping`, has the sockets closed on the io
 * thread, joins it and only then frees what the thread used.
 */
#include "network/tcp/server.h"

#include <cstring>
#include <exception>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>

#include "core/log/logger.h"
#include "core/threads/thread_name.h"

namespace kavo::network {
using core::log;
namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

server::server(uint16_t port, const fbstring& bind_address) {
  log()->info("server::server");
  try {
    context = std::make_unique<asio_server_context>();
    context->io_context = std::make_shared<asio::io_context>();
    // Without this guard run() would return, and the thread end, as soon as no operation was
    // outstanding.
    context->work = std::make_unique<asio_server_context::work_guard>(context->io_context->get_executor());
    // make_address takes a numeric IPv4 or IPv6 address and throws on other text, such as a host
    // name. The catch below then leaves io_thread null, which stop allows for.
    const tcp::endpoint endpoint(asio::ip::make_address(bind_address), port);
    context->acceptor = std::make_unique<tcp::acceptor>(*context->io_context);
    context->acceptor->open(endpoint.protocol());
    // Must precede bind to count: it lets a restarted server take the port while old connections
    // are still in TIME_WAIT.
    context->acceptor->set_option(tcp::acceptor::reuse_address(true));
    context->acceptor->bind(endpoint);
    context->acceptor->listen(128);
    asio::post(*context->io_context, [this] { do_accept(); });
    io_thread = std::make_unique<std::thread>([this, io = context->io_context] {
      core::utils::set_thread_name("server::io");
      log()->info("server io_service +++");
      while (true) {
        try {
          // An exception from a handler comes out of run(); it is logged and run() is entered
          // again. A normal return means the context was stopped or ran out of work, so the loop
          // ends.
          io->run();
          break;
        } catch (const std::exception& e) {
          log()->error("server: io thread: {}", e.what());
        }
      }
      log()->info("server io_service ---");
      io_finished.store(true);
    });
  } catch (const std::exception& e) {
    log()->error("server::server exception {}", e.what());
  } catch (...) {
    log()->error("server::server unknown exception");
  }
}

server::~server() {
  log()->debug("server::~server()");
  stop();
}

void server::do_accept() {
  if (stopping.load() || !context || !context->acceptor) return;
  log()->info("async_accept...");
  context->socket = std::make_unique<tcp::socket>(*context->io_context);
  context->acceptor->async_accept(*context->socket, [this](const error_code& error) {
    if (stopping.load()) return;
    if (error == asio::error::operation_aborted || error == asio::error::bad_descriptor) return;
    if (error) {
      log()->error("accept_connections Accept fail {}:{}", error.value(), error.message());
    } else {
      log()->info("async_accept Accepted a new socket");
      auto accepted = std::make_shared<session>(context.get());
      // Listing the session and handing it the cached frame under one lock means send_frame cannot
      // hand it a newer frame first.
      std::lock_guard lock(mutex);
      sessions.push_back(accepted);
      if (!cache_data.empty()) accepted->send_data(cache_header, cache_data);
    }
    do_accept();
  });
}

void server::send_data(const image_header& header, const uint8_t* data, size_t size) {
  // No audio is passed, so a header with a nonzero audio.size fails the length check and its frame
  // is dropped.
  send_frame(header, data, size, nullptr, 0, false);
}

void server::send_data(const image_header& header, const uint8_t* data, size_t size, const uint8_t* audio,
                       size_t audio_size) {
  send_frame(header, data, size, audio, audio_size, true);
}

void server::send_frame(const image_header& header, const uint8_t* data, size_t size, const uint8_t* audio,
                        size_t audio_size, bool with_audio) {
  std::lock_guard lock(mutex);
  log()->debug("Sending data to {} sessions...", sessions.size());
  const uint64_t payload_size = header.payload_size();
  // Every connection would read the header's lengths from these buffers.
  if (data == nullptr || size < payload_size || audio_size < header.audio.size ||
      (header.audio.size != 0 && audio == nullptr)) {
    log()->error("server::send_data frame size in bytes mismatch!");
    return;
  }
  for (const std::shared_ptr<session>& connection : sessions) {
    const std::shared_ptr<session> held = connection;
    if (with_audio)
      held->send_data(header, data, size, audio, audio_size);
    else
      held->send_data(header, data, size);
  }
  // A frame with an empty payload leaves cache_data empty, so the next frame gets its turn.
  if (cache_data.empty()) fill_cache(header, data, size);
}

void server::fill_cache(const image_header& header, const uint8_t* data, size_t size) {
  const uint64_t payload_size = header.payload_size();
  cache_header.copy_from(header);
  // Audio is never cached, so the cached frame is sent as a frame without audio.
  cache_header.audio.size = 0;
  cache_data.assign(static_cast<size_t>(payload_size), 0);
  if (size == payload_size)
    std::memcpy(cache_data.data(), data, payload_size);
  else
    log()->error("server::send_data frame size in bytes mismatch!");
}

void server::stop() {
  // Only the first call goes on, so the destructor can call stop again after an owner did. That
  // call must not come from the io thread, which could not join itself.
  if (stopping.exchange(true)) return;
  log()->info("server::stop...");
  if (context && context->io_context) {
    asio_server_context* ctx = context.get();
    if (io_thread && io_thread->joinable()) {
      // The acceptor and the sockets belong to the io thread: they are closed there, then it ends.
      asio::post(*ctx->io_context, [this, ctx] {
        error_code ignored;
        if (ctx->acceptor) ctx->acceptor->close(ignored);
        {
          std::lock_guard lock(mutex);
          for (const auto& connection : sessions) connection->close_now();
        }
        ctx->io_context->stop();
      });
      ctx->work.reset();
      io_thread->join();
    }
    ctx->work.reset();
  }
  {
    // send_frame posts to the io_context through the sessions while it holds this mutex. Emptying
    // the list here means no sender can still reach the io_context when it is freed below.
    std::lock_guard lock(mutex);
    for (const auto& connection : sessions) connection->close_now();
    sessions.clear();
  }
  if (context) {
    // The acceptor and the socket refer to the io_context, so they go first.
    context->acceptor.reset();
    context->socket.reset();
    context->io_context.reset();
    context.reset();
  }
  log()->info("server::stopped");
}

bool server::has_clients() {
  // cleanup takes the mutex itself, so it has to run before the lock below.
  cleanup();
  std::lock_guard lock(mutex);
  return !sessions.empty();
}

void server::cleanup() {
  log()->debug("server::cleanup()");
  std::lock_guard lock(mutex);
  std::erase_if(sessions, [](const std::shared_ptr<session>& connection) { return !connection->is_active(); });
}

}  // namespace kavo::network
