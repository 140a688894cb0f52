#pragma once
// What the plug-in's GPU render paths publish, as their tests receive it: a subscriber of the fixed frame
// socket in the test process, the payload's packed words compared word by word, and the float images
// the renders start from.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <zmq.hpp>

#include "network/wire/image_header.h"
#include "tools/ofx_host/host_image.h"

namespace kavo::test {

struct received_frame {
  network::image_header header;
  std::vector<uint8_t> payload;
};

// A subscriber of the fixed frame socket.
class frame_subscriber {
 public:
  frame_subscriber();
  // The next frame that is no keep-alive, within `limit`.
  std::optional<received_frame> next(std::chrono::milliseconds limit);
  // Waits for a keep-alive: from then on the subscription is live and no frame is lost to its start.
  bool wait_until_live(std::chrono::milliseconds limit);

 private:
  std::optional<received_frame> receive(std::chrono::milliseconds limit, bool keep_alives);
  zmq::context_t context_;
  zmq::socket_t socket_;
};

// RGBA float image of `width` x `height`, packed rows, every byte `fill`.
std::unique_ptr<ofx_host::host_image> float_image(int width, int height, uint8_t fill = 0);

std::vector<uint32_t> words_of(const std::vector<uint8_t>& payload);
// The first index where the words differ, with both values; success when they are equal.
::testing::AssertionResult same_words(const std::vector<uint32_t>& expected, const std::vector<uint32_t>& got);

}  // namespace kavo::test
