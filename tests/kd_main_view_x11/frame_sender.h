#pragma once
// A test's own publisher on a stream: frames sent now, or a stream of them at a rate from a thread of
// its own, each with the next time, until it is told otherwise.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "network/wire/image_header.h"
#include "network/zmq/server_zmq.h"

namespace kd::test {

struct wire_frame {
  kavo::network::image_header header;
  std::vector<uint8_t> pixels;
};

class frame_sender {
 public:
  explicit frame_sender(const std::string& stream);
  ~frame_sender();  // the stream's thread first, then the server
  frame_sender(const frame_sender&) = delete;
  frame_sender& operator=(const frame_sender&) = delete;

  // From now on the thread sends `frames` (one message each, a stereo pair as its two eyes) every
  // `period`, their headers' time set to a running index and a stereo pair's pair_id to it + 1; an
  // empty list sends nothing. Returns the index the new frames start at.
  uint64_t stream(std::vector<wire_frame> frames, std::chrono::microseconds period = std::chrono::milliseconds(40));
  // Sends these once, now, after the stream stopped.
  void send(const wire_frame& frame);
  // Frame groups the thread sent so far.
  uint64_t sent() const { return index_.load(); }

 private:
  void send_loop();

  kavo::network::server_zmq server_;
  std::mutex mutex_;
  std::vector<wire_frame> frames_;
  std::chrono::microseconds period_{40000};
  std::atomic<uint64_t> index_{0};
  std::atomic<bool> running_{true};
  std::thread thread_;
};

// A flat card of patches with a marker in its top-left corner, in 10-bit codes, encoded in a wire
// format; the patch centres in card pixels and their codes, for comparing with the window.
struct card_patch {
  int x, y;        // centre, card pixels
  int r, g, b;     // 10-bit codes
};
constexpr int card_width = 256;
constexpr int card_height = 144;
const std::vector<card_patch>& card_patches();
// The marker's centre and its code (yellow), and the opposite corners' expected codes.
card_patch card_marker();
wire_frame card_frame(kavo::network::pixel_format format, uint32_t bytes_per_pixel);
// The same card at width x height (scaled by nearest neighbour from the card's pixels), as V210 in
// BT.709 video range.
wire_frame v210_card_frame(int width, int height);
// A flat V210 frame of one colour, given as 10-bit R'G'B' codes, in BT.709 video range.
wire_frame v210_flat_frame(int width, int height, int r, int g, int b);
// A small flat frame of one colour (8-bit codes) as RGB8U at 4 bytes.
wire_frame flat_frame(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b);

// The 8-bit code a 10-bit code shows as.
int code_8_bit(int code_10_bit);

}  // namespace kd::test
