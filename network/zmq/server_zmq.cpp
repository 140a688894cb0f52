#include "network/zmq/server_zmq.h"

#include <new>

#include "core/fs/name_lock.h"
#include "core/log/logger.h"
#include "network/zmq/ipc_socket_path.h"
#include "network/zmq/keep_alive_cache.h"
#include "network/zmq/link_threads.h"
#include "network/zmq/steady_time.h"
#include "network/zmq/zmq_endpoints.h"
#include "network/zmq/zmq_error_text.h"

namespace kavo::network {
using core::log;

namespace {

constexpr int64_t keep_alive_after_ns = 1'000'000'000;
constexpr auto keep_alive_poll = std::chrono::milliseconds(500);

}  // namespace

server_zmq::server_zmq(const char* stream_id, server_zmq_type type, server_zmq_client_tracking tracking_mode,
                       const char* fallback_port, zmq_queue_policy queue_policy)
    : policy(queue_policy),
      context(std::make_unique<zmq::context_t>()),
      tracking(tracking_mode == server_zmq_client_tracking::tracking) {
  try {
    const link_signals_blocked while_libzmq_starts_its_threads;
    socket = std::make_unique<zmq::socket_t>(*context, tracking ? zmq::socket_type::xpub : zmq::socket_type::pub);
    socket->set(zmq::sockopt::sndhwm, policy.hwm);
    // Without this, closing the socket waits for a subscriber that stopped reading.
    socket->set(zmq::sockopt::linger, 0);
    if (tracking) {
      socket->set(zmq::sockopt::xpub_verbose, 1);
      socket->set(zmq::sockopt::xpub_verboser, 1);
    }
  } catch (const zmq::error_t&) {
    log()->error("server_zmq: could not create the publisher socket");
    close_socket_locked();
    return;
  }

  if (type == server_zmq_type::ipc)
    bind_ipc(stream_id);
  else
    try_bind(loopback_endpoint(stream_id), "tcp");
  if (fallback_port != nullptr) try_bind(loopback_endpoint(fallback_port), "tcp fallback");

  if (bound.empty()) {
    log()->error("server_zmq: every transport failed to bind; frames cannot be published");
    close_socket_locked();
    return;
  }

  try {
    keep_alive_thread = start_link_thread([this] { keep_alive_loop(); });
    while (!running.load()) std::this_thread::yield();
  } catch (const std::exception&) {
    close_socket_locked();
    log()->error("server_zmq: watchdog setup failed; frames cannot be published");
  }
}

server_zmq::~server_zmq() { stop(); }

void server_zmq::bind_ipc(const char* stream_id) {
  const fbstring path = zmq_utils::id_to_ipc(stream_id);
  const fbstring endpoint = ipc_endpoint(path);
  // Held to the end of the bind: of two publishers starting at once, the second finds the first one
  // listening instead of taking its name.
  const fs::name_lock lock(ipc_lock_path(path));
  if (!lock.held()) {
    log()->warn("server_zmq: bind failed for {} ({}): {}", endpoint, "ipc", lock.error());
    return;
  }
  if (const fbstring taken = clear_ipc_path(path); !taken.empty()) {
    // The path stays as it is; the fallback serves this publisher's subscribers.
    log()->warn("server_zmq: bind failed for {} ({}): {}", endpoint, "ipc", taken);
    return;
  }
  try_bind(endpoint, "ipc");
  if (bound.empty()) return;
  if (!restrict_to_owner(path)) log()->warn("server_zmq: could not restrict {} to its owner", path);
  socket_file = local_socket_identity(path);
}

void server_zmq::try_bind(const fbstring& endpoint, const char* label) {
  if (!bound.empty()) return;
  try {
    socket->bind(endpoint);
    bound = endpoint;
    log()->info("server_zmq: bound {} ({})", endpoint, label);
  } catch (const zmq::error_t& e) {
    log()->warn("server_zmq: bind failed for {} ({}): {}", endpoint, label, zmq_error_text(e));
  }
}

void server_zmq::send_data(const image_header& header, const uint8_t* data, size_t size) {
  publish(header, data, size, nullptr, 0);
}

void server_zmq::send_data(const image_header& header, const uint8_t* data, size_t size, const uint8_t* audio,
                           size_t audio_size) {
  publish(header, data, size, audio, audio_size);
}

void server_zmq::publish(const image_header& header, const uint8_t* data, size_t size, const uint8_t* audio,
                         size_t audio_size) {
  std::lock_guard lock(send_lock);
  if (size == 0 || data == nullptr || !socket) {
    if (!misuse_reported.exchange(true))
      log()->warn("server_zmq: send_data: no publisher or invalid buffer; further occurrences suppressed");
    return;
  }
  const bool with_audio = audio != nullptr && audio_size != 0;
  // The caller is a host's render thread: nothing may escape to it. Everything that can fail for lack of
  // memory happens before the first part goes out, so a dropped frame never leaves half a message on
  // the socket for the next frame to complete.
  try {
    zmq::message_t payload = payload_buffers->copy_into_message(data, size);
    drain_subscriptions_locked();
    refresh_queue_state_locked();
    image_header wire;
    wire.copy_from(header);
    if (policy.live_preview == 1) wire.send_time_us = wall_clock_now_us();
    send_part(&wire, sizeof(wire), true);
    send_part(payload, with_audio);
    if (with_audio) send_part(audio, audio_size, false);
    last_send_ns.store(steady_now_ns());
  } catch (const zmq::error_t& e) {
    report_send_error("send_data", e);
    return;
  } catch (const std::exception& e) {
    report_copy_failure(dropped_frames, "dropped the frame", e);
    return;
  }
  try {
    offer_to_keep_alive_cache(header, data, size, with_audio ? audio : nullptr, with_audio ? audio_size : 0);
  } catch (const std::exception& e) {
    // The frame went out; keep-alives go on resending the frame cached before.
    report_copy_failure(skipped_cache_copies, "kept the earlier frame for keep-alives", e);
  }
}

void server_zmq::report_copy_failure(log_throttle& throttle, const char* outcome, const std::exception& error) {
  if (const uint64_t covered = throttle.occur(steady_now_ns()))
    log()->error("server_zmq: send_data could not copy a frame and {} ({} times since the last report): {}", outcome,
                 covered, error.what());
}

bool server_zmq::send_part(const void* data, size_t size, bool more) {
  // A part refused with EAGAIN is skipped and the next part still goes: the sender is never held up, and
  // a subscriber checks every part against the header, so a message that lost one is refused there.
  const auto sent = socket->send(zmq::const_buffer(data, size), more ? zmq::send_flags::sndmore : zmq::send_flags::none);
  return sent.has_value();
}

bool server_zmq::send_part(zmq::message_t& message, bool more) {
  return socket->send(message, more ? zmq::send_flags::sndmore : zmq::send_flags::none).has_value();
}

void server_zmq::report_send_error(const char* where, const std::exception& error) {
  // A transport failure repeats every frame: the first one is enough in the log.
  if (!send_error_reported.exchange(true))
    log()->error("server_zmq: {} failed: {}; further send errors suppressed", where, error.what());
}

void server_zmq::keep_alive_loop() {
  running.store(true);
  while (running.load()) {
    if (steady_now_ns() - last_send_ns.load() > keep_alive_after_ns) send_keep_alive();
    std::unique_lock lock(wake_lock);
    wake.wait_for(lock, keep_alive_poll, [this] { return !running.load(); });
  }
}

void server_zmq::send_keep_alive() {
  std::lock_guard lock(send_lock);
  if (!socket) return;
  auto& cache = process_keep_alive_cache();
  try {
    drain_subscriptions_locked();
    refresh_queue_state_locked();
    std::lock_guard cache_lock(cache.lock);
    cache.header.flags |= to_bits(frame_flags::watchdog);
    const bool with_payload = !cache.payload.empty();
    const bool with_audio = with_payload && !cache.audio.empty();
    send_part(&cache.header, sizeof(cache.header), with_payload);
    if (with_payload) send_part(cache.payload.data(), cache.payload.size(), with_audio);
    if (with_audio) send_part(cache.audio.data(), cache.audio.size(), false);
    last_send_ns.store(steady_now_ns());
  } catch (const zmq::error_t& e) {
    report_send_error("keep-alive", e);
  }
}

void server_zmq::refresh_queue_state_locked() {
  // libzmq takes in what its I/O thread reports (how many messages each subscriber's connection has
  // read) only now and then while a socket sends, at most once a millisecond. A sender faster than
  // that sees the queue to a subscriber that keeps up as full, and its socket drops the frame silently
  // with the queue nearly empty. Asking for the socket's events takes those reports in first, so only a
  // queue that really holds its high-water mark of unread frames drops any.
  (void)socket->get(zmq::sockopt::events);
}

void server_zmq::drain_subscriptions_locked() {
  if (!tracking) return;
  if (!socket) {
    subscriber_count = 0;
    return;
  }
  zmq::message_t message;
  while (socket->recv(message, zmq::recv_flags::dontwait)) {
    if (message.size() == 0) continue;
    const auto kind = *static_cast<const uint8_t*>(message.data());
    if (kind == 1)
      ++subscriber_count;
    else if (kind == 0 && subscriber_count > 0)
      --subscriber_count;
  }
}

bool server_zmq::has_clients() {
  std::lock_guard lock(send_lock);
  if (!tracking) return socket != nullptr;
  try {
    drain_subscriptions_locked();
  } catch (const zmq::error_t& e) {
    report_send_error("has_clients", e);
  }
  return subscriber_count > 0;
}

void server_zmq::stop() {
  {
    std::lock_guard lock(wake_lock);
    running.store(false);
  }
  wake.notify_all();
  if (keep_alive_thread.joinable()) keep_alive_thread.join();
  std::lock_guard lock(send_lock);
  close_socket_locked();
}

void server_zmq::close_socket_locked() {
  socket.reset();
  bound.clear();
  if (context) {
    context->shutdown();
    context->close();  // retries while interrupted; the listening socket is closed when it returns
    context.reset();
  }
  // libzmq leaves the socket file behind.
  fbstring kept_because;
  if (socket_file.present && !remove_own_socket_file(socket_file, kept_because))
    log()->warn("server_zmq: left {} in place: {}", socket_file.path, kept_because);
  socket_file = {};
}

const image_header& server_zmq::get_cache_header() {
  static const image_header default_header;
  return default_header;
}

const fbvector<uint8_t>& server_zmq::get_cache_data() {
  static const fbvector<uint8_t> empty;
  return empty;
}

fbstring server_zmq::bound_endpoint() const {
  std::lock_guard lock(send_lock);
  return bound;
}

}  // namespace kavo::network
