#include "tests/ofx_gl/gl_fixture.h"

#include <cmath>
#include <cstring>

#include "network/wire/wire_enums.h"
#include "tests/ofx_fixture/frame_peer.h"

namespace kavo::test::ofx_gl {

ofx_host::host_settings gl_settings(const std::string& host_name) {
  ofx_host::host_settings settings = settings_for(host_name);
  settings.opengl = true;
  return settings;
}

std::string fault_bundle_path() { return KAVO_OFX_GL_FAULT_BUNDLE_DIR; }

frame_subscriber::frame_subscriber() : socket_(context_, zmq::socket_type::sub) {
  socket_.set(zmq::sockopt::subscribe, "");
  socket_.set(zmq::sockopt::linger, 0);
  socket_.connect(plugin_endpoint());
}

std::optional<received_frame> frame_subscriber::receive(std::chrono::milliseconds limit, bool keep_alives) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    socket_.set(zmq::sockopt::rcvtimeo, static_cast<int>(std::max<int64_t>(1, left.count())));
    zmq::message_t header;
    if (!socket_.recv(header)) continue;
    received_frame frame;
    const bool whole_header = header.size() == sizeof(network::image_header);
    if (whole_header) std::memcpy(&frame.header, header.data(), sizeof(frame.header));
    while (socket_.get(zmq::sockopt::rcvmore)) {
      zmq::message_t part;
      if (!socket_.recv(part)) break;
      if (frame.payload.empty())
        frame.payload.assign(static_cast<const uint8_t*>(part.data()), static_cast<const uint8_t*>(part.data()) + part.size());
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

namespace {

uint32_t ten_bits(float value) {
  const float clamped = std::isnan(value) ? 0.0f : std::fmin(std::fmax(value, 0.0f), 1.0f);
  return static_cast<uint32_t>(0.5f + clamped * 1023.0f);
}

}  // namespace

std::vector<uint32_t> reference_words(const ofx_host::host_image& source, int small_width, int small_height) {
  const auto big_width = static_cast<uint32_t>(source.layout().width);
  const auto big_height = static_cast<uint32_t>(source.layout().height);
  const auto w = static_cast<uint32_t>(small_width);
  const auto h = static_cast<uint32_t>(small_height);
  std::vector<uint32_t> words(static_cast<size_t>(w) * h);
  for (uint32_t y = 0; y < h; ++y) {
    const uint32_t row = big_height - static_cast<uint32_t>(static_cast<float>(y * big_height) / static_cast<float>(h)) - 1;
    const auto* pixels = reinterpret_cast<const float*>(source.row(source.layout().y1 + static_cast<int>(row)));
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t column = static_cast<uint32_t>(static_cast<float>(x * big_width) / static_cast<float>(w));
      const float* p = pixels + static_cast<size_t>(column) * 4;
      words[static_cast<size_t>(y) * w + x] = (3u << 30) + (ten_bits(p[0]) << 20) + (ten_bits(p[1]) << 10) + ten_bits(p[2]);
    }
  }
  return words;
}

std::vector<uint32_t> words_of(const std::vector<uint8_t>& payload) {
  std::vector<uint32_t> words(payload.size() / 4);
  std::memcpy(words.data(), payload.data(), words.size() * 4);
  return words;
}

::testing::AssertionResult same_words(const std::vector<uint32_t>& expected, const std::vector<uint32_t>& got) {
  if (expected.size() != got.size())
    return ::testing::AssertionFailure() << got.size() << " words where " << expected.size() << " were expected";
  for (size_t i = 0; i < expected.size(); ++i)
    if (expected[i] != got[i])
      return ::testing::AssertionFailure() << "word " << i << " is 0x" << std::hex << got[i] << ", expected 0x"
                                           << expected[i];
  return ::testing::AssertionSuccess();
}

}  // namespace kavo::test::ofx_gl
