#pragma once
// The receiving end of the frame link: one ZeroMQ subscribe socket served by a receive thread
// ("client_zmq::runner") and a watchdog ("client_zmq::watchdog"). A frame's payload goes to the owner's
// memory_pool as libzmq received it (a pool that cannot keep it copies it into a buffer of its own),
// and libzmq parks no more of the stream's frames than a byte budget holds. Queue mode delivers every valid frame in order; live-preview mode
// drains the socket and delivers only the newest complete frame within an age budget.
//
// Everything that arrives is outside input: a buffer is asked for only after every part of the message
// has arrived with exactly the size its header announces, and the socket drops any part larger than the
// frame limits allow before it is queued. Every frame that arrives and is not handed to the owner is
// counted once: refused frames by kind, dropped ones by cause, and both reported in the log (a frame
// the transport lost before it arrived is in neither).
//
// The tcp fallback is connected only while sockets of this process's user listen on its port (checked
// before connecting; a subscriber whose link fell silent is replaced by its owner, which checks again).
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <zmq.hpp>

#include "core/fbstring.h"
#include "network/client_base.h"
#include "network/memory_pool.h"
#include "network/wire/frame_limits.h"
#include "network/zmq/frame_refusals.h"
#include "network/zmq/zmq_queue_policy.h"

namespace kavo::network {

enum class client_zmq_type : int32_t { ipc = 0, tcp = 1 };  // tcp: the stream id is the port text

// Why a frame that arrived was not handed to the owner, besides a refusal.
enum class frame_drop : uint8_t {
  no_buffer,   // the owner's pool lent no buffer for it
  stale,       // live preview: older than the age budget
  superseded,  // live preview: a newer frame arrived in the same round
  refused,     // live preview: a refused frame counts as dropped too (and by kind in refused_frames)
};
inline constexpr size_t frame_drop_causes = 4;

class client_zmq final : public client_base, public std::enable_shared_from_this<client_zmq> {
 public:
  client_zmq(memory_pool& pool, const char* stream_id, client_zmq_type type, const char* fallback_port,
             zmq_queue_policy policy);
  ~client_zmq() override;  // stops first
  client_zmq(const client_zmq&) = delete;
  client_zmq& operator=(const client_zmq&) = delete;

  // Starts the watchdog and the receive thread; a subscriber starts once (a second call is refused).
  bool start(std::function<void()> on_timeout) override;
  void stop() override;

  // Link state for the owner, readable at any time.
  std::atomic<int64_t> last_receive_ns{0};          // steady clock, last message of any kind
  std::atomic<int64_t> last_header_mismatch_ns{0};  // steady clock, last rejected header; 0 = none yet
  std::atomic<uint64_t> header_mismatch_count{0};
  // Frames dropped since start, in all and by cause. A frame that arrived is delivered, refused (by
  // kind) or dropped for no_buffer, stale or superseded: exactly one of them.
  uint64_t dropped_frames() const;
  uint64_t dropped_frames(frame_drop cause) const;
  // Frames refused since start, by kind (header mismatches are the `header` kind).
  uint64_t refused_frames(frame_refusal kind) const { return refusals.count(kind); }
  // The endpoints the subscriber connected to ("ipc://<path>", "tcp://127.0.0.1:<port>"), in the
  // order it connected them; empty until the receive thread has set its socket up. Any thread.
  fbvector<fbstring> subscribed_endpoints() const;

 private:
  struct frame_parts;

  void receive_loop(std::function<void()> on_timeout, int64_t started_ns);
  void watchdog_loop(std::function<void()> on_timeout);
  void connect_endpoints(zmq::socket_t& socket);
  void connect_fallback(zmq::socket_t& socket);
  void connect_and_note(zmq::socket_t& socket, const fbstring& endpoint);
  void receive_queued_frame(zmq::socket_t& socket, bool& delivered);
  void receive_live_round(zmq::socket_t& socket, bool& delivered);
  // The frame whose accepted header is `part`, with all its parts; false (the rest of the message
  // discarded, the refusal counted) when the header or the parts do not make a frame.
  bool receive_frame(zmq::socket_t& socket, const zmq::message_t& part, frame_parts& frame);
  void deliver(frame_parts& frame, bool& delivered);
  // Sets the receive high-water mark from the size of `frame` when the stream's size changed.
  void keep_to_budget(zmq::socket_t& socket, const frame_parts& frame);
  void count_drop(frame_drop cause);
  void record_header_mismatch(zmq::socket_t& socket, const zmq::message_t& part, bool delivered);
  void report_receive_error(const char* what);

  const zmq_queue_policy policy;
  std::array<std::atomic<uint64_t>, frame_drop_causes> drops{};
  memory_pool& pool;
  std::unique_ptr<zmq::context_t> context;
  std::thread runner_thread;
  std::thread watchdog_thread;
  std::atomic<bool> running{false};
  bool started = false;
  // Steady clock: since when the subscriber listens (its socket connected and subscribed), or since the
  // start when it could not; 0 while the receive thread has not got that far. The watchdog counts the
  // silence from here, so a receive thread slow to start on a busy machine is not the publisher's.
  std::atomic<int64_t> listening_since_ns{0};
  const fbstring stream_id;
  std::mutex wake_lock;
  std::condition_variable wake;
  const client_zmq_type type;
  const fbstring fallback_port;
  frame_refusals refusals;
  mutable std::mutex endpoints_lock;
  fbvector<fbstring> endpoints;  // under endpoints_lock
  log_throttle receive_errors{frame_refusals::default_log_period_ns};     // receive thread only
  log_throttle no_buffer_reports{frame_refusals::default_log_period_ns};  // receive thread only
  int32_t socket_hwm = 0;                                                 // receive thread only
  uint64_t budgeted_frame_bytes = 0;                                      // receive thread only
};

}  // namespace kavo::network
