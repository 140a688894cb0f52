#pragma once
// The sending end of the frame link: one ZeroMQ publish socket, a keep-alive thread that resends the
// cached frame when nothing was sent for a second (so a subscriber that starts late still gets a
// picture), and optional counting of subscribers.
//
// send_data is called from a host's render threads: it never throws and never blocks on a slow
// subscriber (the socket drops what exceeds the high-water mark).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include <zmq.hpp>

#include "network/server_consumer.h"
#include "network/zmq/log_throttle.h"
#include "network/zmq/send_buffer_pool.h"
#include "network/zmq/zmq_endpoints.h"
#include "network/zmq/zmq_queue_policy.h"

namespace kavo::network {

enum class server_zmq_type : int32_t { ipc = 0, tcp = 1 };  // tcp: the stream id is the port text
enum class server_zmq_client_tracking : int32_t { none = 0, tracking = 1 };

class server_zmq final : public server_consumer {
 public:
  // Binds the primary endpoint, else the fallback port when given, and starts the keep-alive thread. An
  // ipc path another publisher listens on is left to it (ipc_socket_path.h): this one takes the fallback.
  // Only a failure to create the ZeroMQ context throws; any other failure leaves a publisher that
  // publishes nothing (and says why in the log).
  server_zmq(const char* stream_id, server_zmq_type type, server_zmq_client_tracking tracking,
             const char* fallback_port, zmq_queue_policy policy);
  ~server_zmq() override;  // stops first
  server_zmq(const server_zmq&) = delete;
  server_zmq& operator=(const server_zmq&) = delete;

  void send_data(const image_header& header, const uint8_t* data, size_t size) override;
  void send_data(const image_header& header, const uint8_t* data, size_t size, const uint8_t* audio,
                 size_t audio_size) override;
  void stop() override;
  bool has_clients() override;
  const image_header& get_cache_header() override;
  const fbvector<uint8_t>& get_cache_data() override;

  // The endpoint the socket is bound to; empty while nothing is bound.
  fbstring bound_endpoint() const;

 private:
  void try_bind(const fbstring& endpoint, const char* label);
  void bind_ipc(const char* stream_id);
  void publish(const image_header& header, const uint8_t* data, size_t size, const uint8_t* audio, size_t audio_size);
  void keep_alive_loop();
  void send_keep_alive();
  void drain_subscriptions_locked();
  void refresh_queue_state_locked();
  bool send_part(const void* data, size_t size, bool more);
  bool send_part(zmq::message_t& message, bool more);
  void report_send_error(const char* where, const std::exception& error);
  void report_copy_failure(log_throttle& throttle, const char* outcome, const std::exception& error);
  void close_socket_locked();  // also used while constructing, before any other thread exists

  const zmq_queue_policy policy;
  mutable std::mutex send_lock;
  std::unique_ptr<zmq::context_t> context;
  std::unique_ptr<zmq::socket_t> socket;
  std::shared_ptr<send_buffer_pool> payload_buffers = std::make_shared<send_buffer_pool>();
  std::thread keep_alive_thread;
  std::atomic<bool> running{false};
  std::atomic<int64_t> last_send_ns{0};
  fbstring bound;  // guarded by send_lock
  std::atomic<bool> misuse_reported{false};
  std::atomic<bool> send_error_reported{false};
  log_throttle dropped_frames{10'000'000'000};        // guarded by send_lock
  log_throttle skipped_cache_copies{10'000'000'000};  // guarded by send_lock
  local_socket_id socket_file;                  // the ipc socket file this publisher bound
  const bool tracking;
  int32_t subscriber_count = 0;
  std::mutex wake_lock;
  std::condition_variable wake;
};

}  // namespace kavo::network
