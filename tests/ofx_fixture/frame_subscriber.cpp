/*
 * Receives the plug-in's frames inside the test process over a ZeroMQ SUB socket, and compares
 * payloads as 32-bit words. Live frames and keep-alives share that socket, and one receive loop
 * tells them apart by the watchdog flag; a caller waiting for one kind loses messages of the
 * other.
 */
#include "tests/ofx_fixture/frame_subscriber.h"

#include <algorithm>
#include <cstring>

#include "network/wire/wire_enums.h"
#include "tests/ofx_fixture/frame_peer.h"

namespace kavo::test {

frame_subscriber::frame_subscriber() : socket_(context_, zmq::socket_type::sub) {
  // A SUB socket delivers nothing until it has a subscription.
  socket_.set(zmq::sockopt::subscribe, "");
  socket_.set(zmq::sockopt::linger, 0);
  socket_.connect(plugin_endpoint());
}

std::optional<received_frame> frame_subscriber::receive(std::chrono::milliseconds limit, bool keep_alives) {
  // One deadline covers the whole call, so discarded messages do not extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // With under a millisecond left the count truncates to 0, which would mean no waiting, and a
    // negative value of -1 would block forever; 1 is the floor.
    socket_.set(zmq::sockopt::rcvtimeo, static_cast<int>(std::max<int64_t>(1, left.count())));
    zmq::message_t header;
    if (!socket_.recv(header)) continue;
    received_frame frame;
    const bool whole_header = header.size() == sizeof(network::image_header);
    if (whole_header) std::memcpy(&frame.header, header.data(), sizeof(frame.header));
    // The remaining parts are read even after a header of the wrong size, so that the next receive
    // starts at a new message. Only the first non-empty part becomes the payload.
    while (socket_.get(zmq::sockopt::rcvmore)) {
      zmq::message_t part;
      if (!socket_.recv(part)) break;
      if (frame.payload.empty())
        frame.payload.assign(static_cast<const uint8_t*>(part.data()),
                             static_cast<const uint8_t*>(part.data()) + part.size());
    }
    if (!whole_header) continue;
    const bool keep_alive = (frame.header.flags & static_cast<uint32_t>(network::frame_flags::watchdog)) != 0;
    if (keep_alive == keep_alives) return frame;
  }
  return std::nullopt;
}

std::optional<received_frame> frame_subscriber::next(std::chrono::milliseconds limit) { return receive(limit, false); }

bool frame_subscriber::wait_until_live(std::chrono::milliseconds limit) { return receive(limit, true).has_value(); }

std::unique_ptr<ofx_host::host_image> float_image(int width, int height, uint8_t fill) {
  ofx_host::image_layout layout;
  layout.width = width;
  layout.height = height;
  auto image = std::make_unique<ofx_host::host_image>(layout);
  image->fill(fill);
  return image;
}

std::vector<uint32_t> words_of(const std::vector<uint8_t>& payload) {
  // Trailing bytes short of a word are dropped: 10 bytes give 2 words.
  std::vector<uint32_t> words(payload.size() / 4);
  std::memcpy(words.data(), payload.data(), words.size() * 4);
  return words;
}

::testing::AssertionResult same_words(const std::vector<uint32_t>& expected, const std::vector<uint32_t>& got) {
  // Comparing the sizes first keeps the loop below within both vectors.
  if (expected.size() != got.size())
    return ::testing::AssertionFailure() << got.size() << " words where " << expected.size() << " were expected";
  for (size_t i = 0; i < expected.size(); ++i)
    if (expected[i] != got[i])
      return ::testing::AssertionFailure() << "word " << i << " is 0x" << std::hex << got[i] << ", expected 0x"
                                           << expected[i];
  return ::testing::AssertionSuccess();
}

}  // namespace kavo::test
