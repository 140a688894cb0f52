#pragma once
// A frame sink that records what the test-pattern source publishes: each header, a copy of its payload
// and the steady-clock time of the send. Made by the source at each start; the record outlives it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "network/server_consumer.h"

namespace kavo::test {

struct recorded_frame {
  kavo::network::image_header header;
  std::vector<uint8_t> payload;
  std::chrono::steady_clock::time_point sent;
};

struct publish_record {
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<recorded_frame> frames;
  int publishers_made = 0;
  int publishers_stopped = 0;

  // Waits until `count` frames are recorded in all; false after `limit` (a hang).
  bool wait_for(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock guard(lock);
    return arrived.wait_for(guard, limit, [&] { return frames.size() >= count; });
  }
  size_t size() {
    std::lock_guard guard(lock);
    return frames.size();
  }
  std::vector<recorded_frame> snapshot() {
    std::lock_guard guard(lock);
    return frames;
  }
};

class recording_publisher final : public kavo::network::server_consumer {
 public:
  explicit recording_publisher(std::shared_ptr<publish_record> record) : record_(std::move(record)) {
    std::lock_guard guard(record_->lock);
    ++record_->publishers_made;
  }
  void send_data(const kavo::network::image_header& header, const uint8_t* data, size_t size) override {
    recorded_frame frame;
    frame.header.copy_from(header);
    frame.payload.assign(data, data + size);
    frame.sent = std::chrono::steady_clock::now();
    {
      std::lock_guard guard(record_->lock);
      record_->frames.push_back(std::move(frame));
    }
    record_->arrived.notify_all();
  }
  void send_data(const kavo::network::image_header& header, const uint8_t* data, size_t size, const uint8_t*,
                 size_t) override {
    send_data(header, data, size);
  }
  void stop() override {
    std::lock_guard guard(record_->lock);
    ++record_->publishers_stopped;
  }
  bool has_clients() override { return true; }
  const kavo::network::image_header& get_cache_header() override { return cache_header_; }
  const kavo::fbvector<uint8_t>& get_cache_data() override { return cache_data_; }

 private:
  std::shared_ptr<publish_record> record_;
  kavo::network::image_header cache_header_;
  kavo::fbvector<uint8_t> cache_data_;
};

}  // namespace kavo::test
