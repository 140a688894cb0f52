#include "network/zmq/client_zmq.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <type_traits>

#include <fmt/format.h>

#include "core/log/logger.h"
#include "core/threads/thread_name.h"
#include "network/wire/frame_limits.h"
#include "network/zmq/link_threads.h"
#include "network/zmq/loopback_listeners.h"
#include "network/zmq/receive_budget.h"
#include "network/zmq/steady_time.h"
#include "network/zmq/zmq_endpoints.h"
#include "network/zmq/zmq_error_text.h"

namespace kavo::network {
using core::log;

namespace {

constexpr int64_t silence_before_timeout_ns = 2'400'000'000;
constexpr auto watchdog_poll = std::chrono::milliseconds(600);
constexpr int live_round_messages = 64;
// After a receive error other than a shutdown: an error that repeats at once must not spin the thread.
constexpr auto pause_after_error = std::chrono::milliseconds(10);

static_assert(std::is_trivially_copyable_v<image_header>);

// A signal handler that ran while the thread waited makes the receive fail with EINTR; the wait goes on.
// Any other error (ETERM from stop included) is the caller's.
std::optional<size_t> receive_part(zmq::socket_t& socket, zmq::message_t& part, zmq::recv_flags flags) {
  for (;;) {
    try {
      return socket.recv(part, flags);
    } catch (const zmq::error_t& e) {
      if (e.num() != EINTR) throw;
    }
  }
}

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
    if (!receive_part(socket, part, zmq::recv_flags::dontwait)) break;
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

// The payload's message lives on the heap until the pool gives it back, so the bytes libzmq received
// are the ones the owner reads.
received_bytes hand_over(zmq::message_t& payload) {
  auto* held = new zmq::message_t(std::move(payload));
  return {static_cast<uint8_t*>(held->data()), held->size(),
          [](void* owner) { delete static_cast<zmq::message_t*>(owner); }, held};
}

bool is_stale(const image_header& h, const zmq_queue_policy& policy) {
  if (policy.live_preview != 1 || h.send_time_us == 0 || has_flag(h.flags, frame_flags::watchdog) ||
      policy.age_budget_ms <= 0)
    return false;
  const int64_t age_us = static_cast<int64_t>(wall_clock_now_us() - h.send_time_us);
  return age_us > policy.age_budget_ms * 1000;
}

// The magic as text for the log: it comes from the sender, so only printable characters pass.
fbstring printable_magic(const zmq::message_t& part) {
  fbstring text;
  const auto* bytes = static_cast<const unsigned char*>(part.data());
  for (size_t i = 0; i < std::min(part.size(), image_header_magic_compared - 1); ++i)
    text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '?';
  return text;
}

fbstring mismatch_reason(const zmq::message_t& part) {
  if (part.size() != image_header_bytes)
    return fmt::format("a first part of {} bytes is not a {}-byte frame header", part.size(), image_header_bytes);
  return fmt::format("the header begins '{}', not '{}' (a sender of another version?)", printable_magic(part),
                     image_header_magic);
}

fbstring limits_reason(const image_header& h) {
  return fmt::format(
      "{}x{} pixels of format {} ({} bytes per pixel) make {} bytes of payload and {} of audio; the link takes 1 "
      "to {} pixels a side, formats 1 to 20, up to {} bytes of payload and {} of audio",
      h.width, h.height, static_cast<int32_t>(h.pixel_format), h.bytes_per_pixel & 7, h.payload_size(), h.audio.size,
      max_frame_dimension, max_payload_bytes, max_audio_bytes);
}

enum class shape_fault { none, no_payload, payload_size, no_audio, audio_size, extra_part };

fbstring shape_reason(shape_fault fault, const image_header& h, const zmq::message_t& payload,
                      const zmq::message_t& audio) {
  switch (fault) {
    case shape_fault::no_payload: return fmt::format("no payload part where the header announces {} bytes", h.payload_size());
    case shape_fault::payload_size:
      return fmt::format("a payload part of {} bytes where the header announces {}", payload.size(), h.payload_size());
    case shape_fault::no_audio: return fmt::format("no audio part where the header announces {} bytes", h.audio.size);
    case shape_fault::audio_size:
      return fmt::format("an audio part of {} bytes where the header announces {}", audio.size(), h.audio.size);
    case shape_fault::extra_part: return "more parts than the header announces";
    case shape_fault::none: break;
  }
  return {};
}

bool connect_logged(zmq::socket_t& socket, const fbstring& endpoint) {
  try {
    socket.connect(endpoint);
    log()->info("client_zmq: subscribed to {}", endpoint);
    return true;
  } catch (const zmq::error_t& e) {
    log()->warn("client_zmq: could not subscribe to {}: {}", endpoint, zmq_error_text(e));
    return false;
  }
}

// Why the fallback is not connected, logged once per port and state: the owner replaces a silent
// subscriber every few seconds, and each new one checks again.
void report_fallback_refused(const fbstring& endpoint, uint16_t port, loopback_port_owner owner) {
  static std::atomic<uint32_t> last_reported{0};
  const uint32_t key = (uint32_t{port} << 8) | (static_cast<uint32_t>(owner) + 1);
  if (last_reported.exchange(key) == key || owner == loopback_port_owner::own) return;
  switch (owner) {
    case loopback_port_owner::nobody:
      log()->info("client_zmq: not subscribing to {}: nothing listens there", endpoint);
      break;
    case loopback_port_owner::foreign:
      log()->warn("client_zmq: not subscribing to {}: the port is listened on by another user", endpoint);
      break;
    case loopback_port_owner::unknown:
      log()->warn("client_zmq: not subscribing to {}: the owner of the port cannot be read from /proc/net", endpoint);
      break;
    case loopback_port_owner::own: break;
  }
}

}  // namespace

struct client_zmq::frame_parts {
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
  const int64_t started_ns = last_receive_ns.load();
  try {
    watchdog_thread = start_link_thread([this, on_timeout] { watchdog_loop(on_timeout); });
    runner_thread = start_link_thread([this, on_timeout, started_ns] { receive_loop(on_timeout, started_ns); });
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
    log()->info("client_zmq live preview: dropped={} hwm={} age_budget_ms={}", dropped_frames(), policy.hwm,
                policy.age_budget_ms);
}

void client_zmq::connect_and_note(zmq::socket_t& socket, const fbstring& endpoint) {
  if (!connect_logged(socket, endpoint)) return;
  std::lock_guard lock(endpoints_lock);
  endpoints.push_back(endpoint);
}

fbvector<fbstring> client_zmq::subscribed_endpoints() const {
  std::lock_guard lock(endpoints_lock);
  return endpoints;
}

void client_zmq::connect_endpoints(zmq::socket_t& socket) {
  if (type != client_zmq_type::ipc) {
    connect_and_note(socket, loopback_endpoint(stream_id.c_str()));
  } else {
    const fbstring path = zmq_utils::id_to_ipc(stream_id.c_str());
    // Frames from a socket another user made could be anything that user chooses to show.
    if (inspect_local_socket(path) == local_socket_state::foreign)
      log()->warn("client_zmq: could not subscribe to {}: {}", ipc_endpoint(path), "the socket belongs to another user");
    else
      connect_and_note(socket, ipc_endpoint(path));
  }
  if (!fallback_port.empty()) connect_fallback(socket);
}

void client_zmq::connect_fallback(zmq::socket_t& socket) {
  const fbstring endpoint = loopback_endpoint(fallback_port.c_str());
  uint16_t port = 0;
  const char* text_end = fallback_port.data() + fallback_port.size();
  const auto [end, error] = std::from_chars(fallback_port.data(), text_end, port);
  if (error != std::errc() || end != text_end) {
    log()->warn("client_zmq: could not subscribe to {}: not a port number", endpoint);
    return;
  }
  const loopback_port_owner owner = loopback_port_owner_of(port, geteuid());
  report_fallback_refused(endpoint, port, owner);
  if (owner != loopback_port_owner::own) return;
  // libzmq would reconnect by itself without asking who listens now. The fallback connection is made
  // last, so only it goes without: once it drops, the link falls silent and the owner's replacement
  // subscriber checks the port again.
  socket.set(zmq::sockopt::reconnect_ivl, -1);
  connect_and_note(socket, endpoint);
}

void client_zmq::receive_loop(std::function<void()> on_timeout, int64_t started_ns) {
  core::utils::set_thread_name("client_zmq::runner");
  bool delivered = false;
  std::optional<zmq::socket_t> socket;
  try {
    socket.emplace(*context, zmq::socket_type::sub);
    socket->set(zmq::sockopt::rcvhwm, policy.hwm);
    socket_hwm = policy.hwm;
    socket->set(zmq::sockopt::linger, 0);
    // libzmq drops a part beyond the frame limits (and the connection it came on) before queueing it.
    socket->set(zmq::sockopt::maxmsgsize, static_cast<int64_t>(max_frame_part_bytes));
    connect_endpoints(*socket);
    socket->set(zmq::sockopt::subscribe, "");
  } catch (const zmq::error_t& e) {
    // ETERM: stop came first. Anything else leaves no socket: the watchdog tells the owner.
    if (e.num() != ETERM) log()->error("client_zmq: could not set up the subscriber socket: {}", zmq_error_text(e));
    listening_since_ns.store(started_ns);
    return;
  } catch (const std::exception& e) {
    log()->error("client_zmq: could not set up the subscriber socket: {}", e.what());
    listening_since_ns.store(started_ns);
    return;
  }
  listening_since_ns.store(steady_now_ns());
  while (running.load()) {
    try {
      if (policy.live_preview == 1)
        receive_live_round(*socket, delivered);
      else
        receive_queued_frame(*socket, delivered);
    } catch (const zmq::error_t& e) {
      if (e.num() == ETERM) {  // the context was shut down by stop
        refusals.flush();
        return;
      }
      report_receive_error(zmq_error_text(e));
      std::this_thread::sleep_for(pause_after_error);
    } catch (const std::exception& e) {
      report_receive_error(e.what());
      std::this_thread::sleep_for(pause_after_error);
    }
  }
  refusals.flush();
  socket.reset();
  if (on_timeout) on_timeout();
}

void client_zmq::report_receive_error(const char* what) {
  if (const uint64_t covered = receive_errors.occur(steady_now_ns()))
    log()->error("client_zmq: receive failed ({} times since the last report): {}", covered, what);
}

void client_zmq::record_header_mismatch(zmq::socket_t& socket, const zmq::message_t& part, bool delivered) {
  header_mismatch_count.fetch_add(1);
  const int64_t now = steady_now_ns();
  last_header_mismatch_ns.store(now);
  refusals.refuse(frame_refusal::header, now, [&] { return mismatch_reason(part); });
  discard_pending_parts(socket);
  // Lets an owner that has shown nothing yet tell what the sender speaks.
  if (!delivered && part.size() >= image_header_magic_compared) pool.finalize(-1, header_from_part(part));
}

bool client_zmq::receive_frame(zmq::socket_t& socket, const zmq::message_t& part, frame_parts& frame) {
  const image_header& header = frame.header;
  // A publisher that has sent no frame yet keeps the link alive with a bare default header: nothing to
  // show, and nothing the sender did wrong.
  if (has_flag(header.flags, frame_flags::watchdog) && !part.more()) return false;
  if (!frame_fits(header)) {
    refusals.refuse(frame_refusal::limits, steady_now_ns(), [&] { return limits_reason(header); });
    discard_pending_parts(socket);
    return false;
  }
  const uint64_t payload_size = header.payload_size();
  const uint64_t audio_size = header.audio.size;
  shape_fault fault = shape_fault::none;
  if (!part.more() || !receive_part(socket, frame.payload, zmq::recv_flags::dontwait))
    fault = shape_fault::no_payload;
  else if (frame.payload.size() != payload_size)
    fault = shape_fault::payload_size;
  else if (audio_size != 0 && (!frame.payload.more() || !receive_part(socket, frame.audio, zmq::recv_flags::dontwait)))
    fault = shape_fault::no_audio;
  else if (frame.audio.size() != audio_size)
    fault = shape_fault::audio_size;
  else if (more_parts(socket))
    fault = shape_fault::extra_part;
  if (fault == shape_fault::none) return true;
  refusals.refuse(frame_refusal::parts, steady_now_ns(),
                  [&] { return shape_reason(fault, header, frame.payload, frame.audio); });
  discard_pending_parts(socket);
  return false;
}

void client_zmq::receive_queued_frame(zmq::socket_t& socket, bool& delivered) {
  zmq::message_t part;
  if (!receive_part(socket, part, zmq::recv_flags::none)) return;
  last_receive_ns.store(steady_now_ns());
  if (!is_wire_header(part)) {
    record_header_mismatch(socket, part, delivered);
    return;
  }
  frame_parts frame;
  frame.header = header_from_part(part);
  if (!keep_alive_welcome(frame.header, delivered, false)) {
    discard_pending_parts(socket);
    return;
  }
  // Every part is in and checked before the pool takes a byte: a header alone cannot make it hold more
  // than the message holds.
  if (!receive_frame(socket, part, frame)) return;
  keep_to_budget(socket, frame);
  deliver(frame, delivered);
}

void client_zmq::receive_live_round(zmq::socket_t& socket, bool& delivered) {
  frame_parts candidate;
  for (int i = 0; i < live_round_messages && running.load(); ++i) {
    zmq::message_t part;
    if (!receive_part(socket, part, i == 0 ? zmq::recv_flags::none : zmq::recv_flags::dontwait)) break;
    last_receive_ns.store(steady_now_ns());
    if (!is_wire_header(part)) {
      record_header_mismatch(socket, part, delivered);
      continue;
    }
    frame_parts frame;
    frame.header = header_from_part(part);
    if (!keep_alive_welcome(frame.header, delivered, candidate.present)) {
      discard_pending_parts(socket);
      continue;
    }
    if (!receive_frame(socket, part, frame)) {
      count_drop(frame_drop::refused);
      continue;
    }
    keep_to_budget(socket, frame);
    if (candidate.present) count_drop(frame_drop::superseded);
    candidate = std::move(frame);
    candidate.present = true;
  }
  if (candidate.present) deliver(candidate, delivered);
}

void client_zmq::deliver(frame_parts& frame, bool& delivered) {
  const image_header& header = frame.header;
  if (is_stale(header, policy)) {
    count_drop(frame_drop::stale);
    return;
  }
  uint8_t* data = nullptr;
  uint8_t* audio = nullptr;
  const size_t audio_size = frame.audio.size();
  lent_slot slot{pool, pool.adopt(hand_over(frame.payload), &data, &audio, audio_size, false)};
  if (slot.id < 0 || data == nullptr || (audio_size != 0 && audio == nullptr)) {
    count_drop(frame_drop::no_buffer);
    if (const uint64_t covered = no_buffer_reports.occur(steady_now_ns()))
      log()->warn("client_zmq: the receive pool lent no buffer; dropped {} frames since the last report", covered);
    return;
  }
  if (audio_size != 0) std::memcpy(audio, frame.audio.data(), audio_size);
  if (is_stale(header, policy)) {  // the slot goes back through its guard
    count_drop(frame_drop::stale);
    return;
  }
  pool.finalize(slot.release(), header);
  delivered = true;
}

void client_zmq::keep_to_budget(zmq::socket_t& socket, const frame_parts& frame) {
  const uint64_t frame_bytes = uint64_t{frame.payload.size()} + frame.audio.size();
  if (frame_bytes == budgeted_frame_bytes) return;
  budgeted_frame_bytes = frame_bytes;
  const int32_t hwm = parked_messages_for(frame_bytes, policy.hwm);
  if (hwm == socket_hwm) return;
  // libzmq 4.3 applies a new high-water mark to the connections it has, not only to later ones.
  socket.set(zmq::sockopt::rcvhwm, hwm);
  socket_hwm = hwm;
  log()->info("client_zmq: frames of {} bytes: libzmq holds at most {} of them for the receive thread", frame_bytes,
              hwm);
}

void client_zmq::count_drop(frame_drop cause) {
  drops[static_cast<size_t>(cause)].fetch_add(1, std::memory_order_relaxed);
}

uint64_t client_zmq::dropped_frames() const {
  uint64_t total = 0;
  for (const auto& count : drops) total += count.load(std::memory_order_relaxed);
  return total;
}

uint64_t client_zmq::dropped_frames(frame_drop cause) const {
  return drops[static_cast<size_t>(cause)].load(std::memory_order_relaxed);
}

void client_zmq::watchdog_loop(std::function<void()> on_timeout) {
  core::utils::set_thread_name("client_zmq::watchdog");
  bool fired = false;
  while (running.load()) {
    const int64_t listening = listening_since_ns.load();
    const int64_t silent_since = std::max(last_receive_ns.load(), listening);
    if (!fired && on_timeout && listening != 0 && steady_now_ns() - silent_since > silence_before_timeout_ns) {
      fired = true;
      on_timeout();
    }
    std::unique_lock lock(wake_lock);
    wake.wait_for(lock, watchdog_poll, [this] { return !running.load(); });
  }
}

}  // namespace kavo::network
