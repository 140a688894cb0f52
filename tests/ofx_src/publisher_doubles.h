#pragma once
// Stand-ins around the frame publisher: a processor that compacts at once (or holds its completions
// until the test runs them) and a frame sink that records what is sent.
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <vector>

#include "OFX/src/ProcessorBase.h"
#include "OFX/src/RemoteProcessor.h"
#include "network/server_consumer.h"

namespace kavo::test {

class immediate_processor final : public ProcessorBase {
 public:
  immediate_processor() : ProcessorBase(network::pixel_format::BGR8U) {}
  ~immediate_processor() = default;

  void run_display(void*, const float*, float*, int, int, char*, size_t) override {}
  void run_compact(void*, const frame_view&, uint8_t* output, int w, int h, int bpp, char*, size_t,
                   std::function<void()> completion) override {
    outputs.push_back(output);
    std::memset(output, 0x5A, static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(bpp));
    if (hold)
      held.push_back(std::move(completion));
    else
      completion();
  }
  void copy_in_out(void*, const float*, float*, int, int) override { ++copies; }
  uint8_t* alloc_host_buffer(size_t size) override {
    if (refused_allocations > 0) {
      --refused_allocations;
      throw std::bad_alloc();
    }
    return ProcessorBase::alloc_host_buffer(size);
  }

  int refused_allocations = 0;  // the next this many buffers cannot be had
  bool hold = false;
  std::vector<std::function<void()>> held;
  std::vector<uint8_t*> outputs;
  int copies = 0;
};

class recording_sink final : public network::server_consumer {
 public:
  void send_data(const network::image_header& header, const uint8_t* data, size_t size) override {
    if (refuse_next) {
      refuse_next = false;
      throw std::runtime_error("the sink refused the frame");
    }
    headers.push_back(header);
    payloads.emplace_back(data, data + size);
  }
  void send_data(const network::image_header& header, const uint8_t* data, size_t size, const uint8_t*,
                 size_t) override {
    send_data(header, data, size);
  }
  void stop() override {}
  bool has_clients() override { return true; }
  const network::image_header& get_cache_header() override { return cache_header; }
  const fbvector<uint8_t>& get_cache_data() override { return cache_data; }

  bool refuse_next = false;
  std::vector<network::image_header> headers;
  std::vector<std::vector<uint8_t>> payloads;

 private:
  network::image_header cache_header;
  fbvector<uint8_t> cache_data;
};

// An 8 x 4 float RGBA frame; the doubles never read its pixels.
struct small_frame {
  std::vector<float> pixels = std::vector<float>(8 * 4 * 4, 0.5f);
  frame_view view() const { return frame_view{pixels.data(), 8 * 4 * sizeof(float), 4, 8, 4}; }
};

}  // namespace kavo::test
