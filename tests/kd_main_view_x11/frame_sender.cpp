/*
 * Publishes picture frames over an ipc server from a background thread, and builds the test
 * pictures those frames carry. The thread repeats whatever list stream() stored last; send() uses
 * the same server under the same mutex, so a single frame cannot land in the middle of a round.
 * The RGB and V210 cards take their colours from one function, colour_at(), so both encodings show
 * the same picture and can be checked against the same patch list.
 */
#include "tests/kd_main_view_x11/frame_sender.h"

#include <cmath>

#include "tests/support/v210_pack.h"

namespace kd::test {

using kavo::network::frame_flags;
using kavo::network::pixel_format;

// The thread may enter send_loop() before this constructor returns. That works only because
// thread_ is the last member declared: the server, mutex, index and flag it uses are already
// built.
frame_sender::frame_sender(const std::string& stream)
    : server_(stream.c_str(), kavo::network::server_zmq_type::ipc, kavo::network::server_zmq_client_tracking::none,
              nullptr, kavo::network::queue_mode_policy),
      thread_([this] { send_loop(); }) {}

// The loop looks at running_ between rounds only, so the join may wait out the current sleep. The
// server stops after the join, when the loop can no longer send on it.
frame_sender::~frame_sender() {
  running_.store(false);
  thread_.join();
  server_.stop();
}

uint64_t frame_sender::stream(std::vector<wire_frame> frames, std::chrono::microseconds period) {
  std::lock_guard lock(mutex_);
  frames_ = std::move(frames);
  period_ = period;
  // index_ advances only while the mutex is held, so this is exactly the index the first round of
  // the new frames will carry.
  return index_.load();
}

void frame_sender::send(const wire_frame& frame) {
  std::lock_guard lock(mutex_);
  // The header goes out as the caller filled it; unlike the loop, this does not rewrite time or
  // pair_id.
  server_.send_data(frame.header, frame.pixels.data(), frame.pixels.size());
}

void frame_sender::send_loop() {
  auto next = std::chrono::steady_clock::now();
  while (running_.load()) {
    std::chrono::microseconds period{};
    {
      std::lock_guard lock(mutex_);
      // Copied so that the sleep below runs without the mutex; stream() and send() would otherwise
      // block for a whole period.
      period = period_;
      if (!frames_.empty()) {
        const uint64_t index = index_.load();
        for (wire_frame& frame : frames_) {
          frame.header.time = static_cast<double>(index);
          // Both eyes of a pair get the same id. The + 1 matters at index 0: an id of 0 means no
          // pair, and since the stored header is changed in place, the frame would stay unpaired
          // in later rounds.
          if (frame.header.pair_id != 0) frame.header.pair_id = index + 1;
          server_.send_data(frame.header, frame.pixels.data(), frame.pixels.size());
        }
        index_.fetch_add(1);
      }
    }
    // Deadlines add up from the loop's start, not from the end of the last send, so a late round
    // does not shift the later ones; the loop skips sleeping until it has caught up.
    next += period;
    std::this_thread::sleep_until(next);
  }
}

const std::vector<card_patch>& card_patches() {
  // Four columns of two rows, 64 x 72 card pixels each: black, white, grey, a code 8 bits cannot hold;
  // red, green, blue, a colour whose three channels differ.
  static const std::vector<card_patch> patches = {
      {32, 36, 0, 0, 0},        {96, 36, 1023, 1023, 1023}, {160, 36, 512, 512, 512}, {224, 36, 601, 601, 601},
      {32, 108, 1023, 0, 0},    {96, 108, 0, 1023, 0},      {160, 108, 0, 0, 1023},   {224, 108, 200, 601, 900},
  };
  return patches;
}

card_patch card_marker() { return {6, 6, 1023, 1023, 0}; }

// Rounds to the nearest code: 512 gives 127.6, so 128, and 601 gives 149.8, so 150.
int code_8_bit(int code_10_bit) { return static_cast<int>(std::lround(255.0 * code_10_bit / 1023.0)); }

namespace {

card_patch colour_at(int x, int y) {
  // The marker lies over the corner of the first patch, so it must be tested before the patches.
  if (x < 12 && y < 12) return card_marker();
  // Each patch includes its left and top edge but not its right and bottom one: the centre 32
  // takes x from 0 to 63, and 64 belongs to the patch centred on 96.
  for (const card_patch& p : card_patches())
    if (std::abs(x - p.x) <= 32 && x - p.x < 32 && std::abs(y - p.y) <= 36 && y - p.y < 36) return p;
  return {};
}

}  // namespace

wire_frame card_frame(pixel_format format, uint32_t bytes_per_pixel) {
  wire_frame frame;
  auto& h = frame.header;
  h.width = card_width;
  h.height = card_height;
  h.pixel_format = format;
  h.signal_format = format;
  h.bytes_per_pixel = bytes_per_pixel;
  h.fps = kavo::network::fps::fps_25;
  frame.pixels.reserve(static_cast<size_t>(card_width) * card_height * bytes_per_pixel);
  for (int y = 0; y < card_height; ++y)
    for (int x = 0; x < card_width; ++x) {
      const card_patch c = colour_at(x, y);
      const auto r8 = static_cast<uint8_t>(code_8_bit(c.r)), g8 = static_cast<uint8_t>(code_8_bit(c.g)),
                 b8 = static_cast<uint8_t>(code_8_bit(c.b));
      uint32_t word = 0;
      switch (format) {
        case pixel_format::RGB8U:
          frame.pixels.insert(frame.pixels.end(), {r8, g8, b8});
          if (bytes_per_pixel == 4) frame.pixels.push_back(255);
          continue;
        case pixel_format::BGR8U:
          frame.pixels.insert(frame.pixels.end(), {b8, g8, r8});
          if (bytes_per_pixel == 4) frame.pixels.push_back(255);
          continue;
        case pixel_format::BGRA_2_10_10_10:
          // Blue sits in the lowest bits and both alpha bits are set: pure red gives 0xFFF00000.
          // In the other 10-bit layout below, alpha is lowest and pure red gives 0xFFC00003.
          word = static_cast<uint32_t>(c.b) | static_cast<uint32_t>(c.g) << 10 | static_cast<uint32_t>(c.r) << 20 |
                 3u << 30;
          break;
        case pixel_format::RGBA_10_10_10_2:
          word = static_cast<uint32_t>(c.r) << 22 | static_cast<uint32_t>(c.g) << 12 | static_cast<uint32_t>(c.b) << 2 |
                 3u;
          break;
        default: break;
      }
      // Lowest byte first, so 0xFFF00000 is stored as 00 00 F0 FF. The 8-bit cases have already
      // left through continue.
      for (int i = 0; i < 4; ++i) frame.pixels.push_back(static_cast<uint8_t>(word >> (8 * i)));
    }
  return frame;
}

namespace {

wire_frame v210_frame_of(int width, int height, const std::vector<kavo::test::rgb10>& pixels) {
  const std::vector<uint32_t> words = kavo::test::pack_v210(kavo::test::v210_from_rgb(width, height, pixels));
  wire_frame frame;
  auto& h = frame.header;
  h.width = static_cast<uint32_t>(width);
  h.height = static_cast<uint32_t>(height);
  h.pixel_format = h.signal_format = pixel_format::V210;
  h.bytes_per_pixel = 4;
  h.color_space = kavo::network::color_space::rec709;
  h.fps = kavo::network::fps::fps_25;
  // The size comes from the packed words, not from width x height x bytes_per_pixel, since V210
  // holds six pixels in four words.
  frame.pixels.resize(words.size() * 4);
  for (size_t i = 0; i < words.size(); ++i)
    for (int b = 0; b < 4; ++b) frame.pixels[i * 4 + b] = static_cast<uint8_t>(words[i] >> (8 * b));
  return frame;
}

}  // namespace

wire_frame v210_card_frame(int width, int height) {
  std::vector<kavo::test::rgb10> pixels;
  pixels.reserve(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Multiplying before the integer division keeps the result inside the card: at width 1920, x
      // = 1919 gives 255.
      const card_patch c = colour_at(x * card_width / width, y * card_height / height);
      pixels.push_back({c.r, c.g, c.b});
    }
  return v210_frame_of(width, height, pixels);
}

wire_frame v210_flat_frame(int width, int height, int r, int g, int b) {
  return v210_frame_of(width, height, std::vector<kavo::test::rgb10>(static_cast<size_t>(width) * height, {r, g, b}));
}

wire_frame flat_frame(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b) {
  wire_frame frame;
  frame.header.width = width;
  frame.header.height = height;
  frame.header.bytes_per_pixel = 4;
  frame.header.fps = kavo::network::fps::fps_25;
  frame.pixels.resize(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < frame.pixels.size(); i += 4) {
    frame.pixels[i] = r;
    frame.pixels[i + 1] = g;
    frame.pixels[i + 2] = b;
    frame.pixels[i + 3] = 255;
  }
  return frame;
}

}  // namespace kd::test
