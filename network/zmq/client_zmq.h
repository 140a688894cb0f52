#pragma once
// The receiving end of the frame link: one ZeroMQ subscribe socket served by a receive thread
// ("client_zmq::runner") and a watchdog ("client_zmq::watchdog"). Frames are received straight into
// buffers that the owner lends through memory_pool. Queue mode delivers every valid frame in order;
// live-preview mode drains the socket and delivers only the newest complete frame within an age budget.
//
// Everything that arrives is outside input: a message is delivered only when its header passes the
// checks and every part has exactly the size the header announces.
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
#include "network/zmq/zmq_queue_policy.h"

namespace kavo::network {

enum class client_zmq_type : int32_t { ipc = 0, tcp = 1 };  // tcp: the stream id is the port text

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
  uint64_t dropped_frames() const { return dropped.load(); }

 private:
  struct live_candidate;

  void receive_loop(std::function<void()> on_timeout);
  void watchdog_loop(std::function<void()> on_timeout);
  void connect_endpoints(zmq::socket_t& socket);
  void receive_queued_frame(zmq::socket_t& socket, bool& delivered);
  void receive_live_round(zmq::socket_t& socket, bool& delivered);
  void deliver_candidate(live_candidate& candidate, bool& delivered);
  void record_header_mismatch(zmq::socket_t& socket, const zmq::message_t& part, bool delivered);

  const zmq_queue_policy policy;
  std::atomic<uint64_t> dropped{0};
  memory_pool& pool;
  std::unique_ptr<zmq::context_t> context;
  std::thread runner_thread;
  std::thread watchdog_thread;
  std::atomic<bool> running{false};
  bool started = false;
  const fbstring stream_id;
  std::mutex wake_lock;
  std::condition_variable wake;
  const client_zmq_type type;
  const fbstring fallback_port;
};

}  // namespace kavo::network
