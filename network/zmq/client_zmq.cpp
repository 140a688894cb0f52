#include "network/zmq/client_zmq.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "core/log/logger.h"
#include "core/threads/thread_name.h"
#include "network/wire/frame_limits.h"
#include "network/zmq/steady_time.h"
#include "network/zmq/zmq_endpoints.h"

namespace kavo::network {
using core::log;

namespace {

constexpr int64_t silence_before_timeout_ns = 2'400'000'000;
constexpr auto watchdog_poll = std::chrono::milliseconds(600);
constexpr int live_round_messages = 64;

static_assert(std::is_trivially_copyable_v<image_header>);

bool is_wire_header(const zmq::message_t& part) {
  return part.size() == image_header_bytes &&
         std::memcmp(part.data(), image_header_magic, image_header_magic_compared) == 0;
}

// A header in the default state overwritten by the part's bytes (a shorter part overwrites only its
// own length, a longer one is cut).
image_header header_from_part(const zmq::message_t& part) {
  image_header header;
  std::memcpy(static_cast<void*>(&header), part.data(), std::min(part.size(), image_header_bytes));
  return header;
}

// A keep-alive resend reaches a subscriber that has shown nothing yet, never one that has live frames.
bool keep_alive_welcome(const image_header& h, bool delivered, bool has_candidate) {
  return !has_flag(h.flags, frame_flags::watchdog) || (!delivered && !has_candidate);
}

bool more_parts(zmq::socket_t& socket) { return socket.get(zmq::sockopt::rcvmore) != 0; }

void discard_pending_parts(zmq::socket_t& socket) {
  zmq::message_t part;
  while (more_parts(socket))
    if (!socket.recv(part, zmq::recv_flags::dontwait)) break;
}

// Receives the next part of the current message into `into`; true only when the part is exactly
// `size` bytes and whether more parts follow is what the frame's shape expects.
bool receive_exact(zmq::socket_t& socket, uint8_t* into, size_t size, bool more_expected) {
  const auto got = socket.recv(zmq::mutable_buffer(into, size), zmq::recv_flags::dontwait);
  if (!got || got->untruncated_size != size) return false;
  return more_parts(socket) == more_expected;
}

// Gives the lent buffers back on every way out that does not finalise them.
struct lent_slot {
  memory_pool& pool;
  int id;
  ~lent_slot() {
    if (id >= 0) pool.cancel(id);
  }
  int release() { return std::exchange(id, -1); }
};

bool is_stale(const image_header& h, const zmq_queue_policy& policy) {
  if (h.send_time_us == 0 || has_flag(h.flags, frame_flags::watchdog) || policy.age_budget_ms <= 0) return false;
  const int64_t age_us = static_cast<int64_t>(wall_clock_now_us() - h.send_time_us);
  return age_us > policy.age_budget_ms * 1000;
}

}  // namespace

struct client_zmq::live_candidate {
  image_header header;
  zmq::message_t payload;
  zmq::message_t audio;
  bool present = false;
};

client_zmq::client_zmq(memory_pool& frame_pool, const char* id, client_zmq_type link_type, const char* fallback,
                       zmq_queue_policy queue_policy)
    : policy(queue_policy),
      pool(frame_pool),
      context(std::make_unique<zmq::context_t>()),
      stream_id(id ? id : ""),
      type(link_type),
      fallback_port(fallback ? fallback : "") {
  running.store(true);
}

client_zmq::~client_zmq() { stop(); }

bool client_zmq::start(std::function<void()> on_timeout) {
  if (started || !context) {
    log()->warn("client_zmq: start: a subscriber starts once; make a new one to reconnect");
    return false;
  }
  started = true;
  running.store(true);
  last_receive_ns.store(steady_now_ns());
  try {
    watchdog_thread = std::thread([this, on_timeout] { watchdog_loop(on_timeout); });
    runner_thread = std::thread([this, on_timeout] { receive_loop(on_timeout); });
  } catch (const std::exception& e) {
    log()->error("client_zmq: start: could not start its threads: {}", e.what());
    stop();
    return false;
  }
  return true;
}

void client_zmq::stop() {
  {
    std::lock_guard lock(wake_lock);
    running.store(false);
  }
  wake.notify_all();
  if (!context) return;
  // Makes the receive thread's waiting receive fail, so it closes its socket and ends.
  context->shutdown();
  if (runner_thread.joinable()) runner_thread.join();
  if (watchdog_thread.joinable()) watchdog_thread.join();
  context->close();
  context.reset();
  if (started && policy.live_preview == 1)
    log()->info("client_zmq live preview: dropped={} hwm={} age_budget_ms={}", dropped.load(), policy.hwm,
                policy.age_budget_ms);
}

void client_zmq::connect_endpoints(zmq::socket_t& socket) {
  const auto connect = [&socket](const fbstring& endpoint) {
    try {
      socket.connect(endpoint);
      log()->info("client_zmq: subscribed to {}", endpoint);
    } catch (const zmq::error_t& e) {
      log()->warn("client_zmq: could not subscribe to {}: {}", endpoint,
                  e.what() && *e.what() ? e.what() : "unknown error");
    }
  };
  if (type != client_zmq_type::ipc) {
    connect(loopback_endpoint(stream_id.c_str()));
  } else {
    const fbstring path = zmq_utils::id_to_ipc(stream_id.c_str());
    // Frames from a socket another user made could be anything that user chooses to show.
    if (inspect_local_socket(path) == local_socket_state::foreign)
      log()->warn("client_zmq: could not subscribe to {}: {}", ipc_endpoint(path), "the socket belongs to another user");
    else
      connect(ipc_endpoint(path));
  }
  if (!fallback_port.empty()) connect(loopback_endpoint(fallback_port.c_str()));
}

void client_zmq::receive_loop(std::function<void()> on_timeout) {
  core::utils::set_thread_name("client_zmq::runner");
  bool delivered = false;
  try {
    zmq::socket_t socket(*context, zmq::socket_type::sub);
    socket.set(zmq::sockopt::rcvhwm, policy.hwm);
    socket.set(zmq::sockopt::linger, 0);
    connect_endpoints(socket);
    socket.set(zmq::sockopt::subscribe, "");
    while (running.load()) {
      if (policy.live_preview == 1)
        receive_live_round(socket, delivered);
      else
        receive_queued_frame(socket, delivered);
    }
  } catch (const zmq::error_t&) {
    return;  // the context was shut down by stop, or the socket failed: the watchdog tells the owner
  } catch (const std::exception& e) {
    log()->error("client_zmq: receive thread ended: {}", e.what());
    return;
  }
  if (on_timeout) on_timeout();
}

void client_zmq::record_header_mismatch(zmq::socket_t& socket, const zmq::message_t& part, bool delivered) {
  header_mismatch_count.fetch_add(1);
  last_header_mismatch_ns.store(steady_now_ns());
  discard_pending_parts(socket);
  // Lets an owner that has shown nothing yet tell what the sender speaks.
  if (!delivered && part.size() >= image_header_magic_compared) pool.finalize(-1, header_from_part(part));
}

void client_zmq::receive_queued_frame(zmq::socket_t& socket, bool& delivered) {
  zmq::message_t part;
  if (!socket.recv(part, zmq::recv_flags::none)) return;
  last_receive_ns.store(steady_now_ns());
  if (!is_wire_header(part)) {
    record_header_mismatch(socket, part, delivered);
    return;
  }
  const image_header header = header_from_part(part);
  if (!frame_fits(header) || !keep_alive_welcome(header, delivered, false) || !part.more()) {
    discard_pending_parts(socket);
    return;
  }
  const uint64_t payload_size = header.payload_size();
  const uint64_t audio_size = header.audio.size;
  uint8_t* data = nullptr;
  uint8_t* audio = nullptr;
  lent_slot slot{pool, pool.request(&data, payload_size, &audio, audio_size, false)};
  const bool buffers_lent = slot.id >= 0 && data != nullptr && (audio_size == 0 || audio != nullptr);
  if (!buffers_lent || !receive_exact(socket, data, payload_size, audio_size != 0) ||
      (audio_size != 0 && !receive_exact(socket, audio, audio_size, false))) {
    discard_pending_parts(socket);
    return;
  }
  pool.finalize(slot.release(), header);
  delivered = true;
}

void client_zmq::receive_live_round(zmq::socket_t& socket, bool& delivered) {
  live_candidate candidate;
  for (int i = 0; i < live_round_messages && running.load(); ++i) {
    zmq::message_t part;
    if (!socket.recv(part, i == 0 ? zmq::recv_flags::none : zmq::recv_flags::dontwait)) break;
    last_receive_ns.store(steady_now_ns());
    if (!is_wire_header(part)) {
      record_header_mismatch(socket, part, delivered);
      continue;
    }
    image_header header = header_from_part(part);
    if (!keep_alive_welcome(header, delivered, candidate.present)) {
      discard_pending_parts(socket);
      continue;
    }
    const bool fits = frame_fits(header);
    zmq::message_t payload;
    zmq::message_t audio;
    bool complete = fits && part.more() && socket.recv(payload, zmq::recv_flags::dontwait).has_value();
    if (complete && header.audio.size != 0)
      complete = payload.more() && socket.recv(audio, zmq::recv_flags::dontwait).has_value();
    complete = complete && payload.size() == header.payload_size() && audio.size() == header.audio.size &&
               !more_parts(socket);
    if (!complete) {
      discard_pending_parts(socket);
      dropped.fetch_add(1);
      continue;
    }
    if (candidate.present) dropped.fetch_add(1);
    candidate.header = header;
    candidate.payload = std::move(payload);
    candidate.audio = std::move(audio);
    candidate.present = true;
  }
  if (candidate.present) deliver_candidate(candidate, delivered);
}

void client_zmq::deliver_candidate(live_candidate& candidate, bool& delivered) {
  const image_header& header = candidate.header;
  if (is_stale(header, policy)) {
    dropped.fetch_add(1);
    return;
  }
  uint8_t* data = nullptr;
  uint8_t* audio = nullptr;
  const size_t audio_size = candidate.audio.size();
  lent_slot slot{pool, pool.request(&data, candidate.payload.size(), &audio, audio_size, false)};
  if (slot.id < 0 || data == nullptr || (audio_size != 0 && audio == nullptr)) {
    dropped.fetch_add(1);
    return;
  }
  std::memcpy(data, candidate.payload.data(), candidate.payload.size());
  if (audio_size != 0) std::memcpy(audio, candidate.audio.data(), audio_size);
  if (is_stale(header, policy)) {
    dropped.fetch_add(1);
    return;  // the slot goes back through its guard
  }
  pool.finalize(slot.release(), header);
  delivered = true;
}

void client_zmq::watchdog_loop(std::function<void()> on_timeout) {
  core::utils::set_thread_name("client_zmq::watchdog");
  bool fired = false;
  while (running.load()) {
    if (!fired && on_timeout && steady_now_ns() - last_receive_ns.load() > silence_before_timeout_ns) {
      fired = true;
      on_timeout();
    }
    std::unique_lock lock(wake_lock);
    wake.wait_for(lock, watchdog_poll, [this] { return !running.load(); });
  }
}

}  // namespace kavo::network
