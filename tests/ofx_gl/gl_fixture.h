#pragma once
// What the OpenGL path's tests share: the plug-in loaded in the test host's OpenGL mode, a subscriber of
// the plug-in's frame socket that hands over whole frames (keep-alives told apart), and the reference of
// the packed 10-bit compaction the frames are checked against.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <zmq.hpp>

#include "network/wire/image_header.h"
#include "tests/ofx_fixture/plugin_fixture.h"
#include "tests/support/frame_socket.h"
#include "tools/ofx_host/host_image.h"

namespace kavo::test::ofx_gl {

// Host settings of the OpenGL mode.
ofx_host::host_settings gl_settings(const std::string& host_name);

// The test bundle that carries the fault switches (helpers/fault_switches.cpp), read from the
// environment when the bundle loads.
std::string fault_bundle_path();

// Fails the test (under CI) or skips it when the host's OpenGL mode did not start.
#define KAVO_REQUIRE_GL_HOST(host)                                                                      \
  KAVO_REQUIRE_PREREQUISITE((host).gl() != nullptr, "an EGL surfaceless display with OpenGL 4.5: " +     \
                                                        (host).gl_error(),                               \
                            "install libegl-mesa0 and libgl1-mesa-dri (scripts/setup.sh does)")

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

// RGBA float image of `width` x `height`, every byte `fill`.
std::unique_ptr<ofx_host::host_image> float_image(int width, int height, uint8_t fill = 0);

// The packed words of the compaction at the small size, from `source` (RGBA float).
std::vector<uint32_t> reference_words(const ofx_host::host_image& source, int small_width, int small_height);
std::vector<uint32_t> words_of(const std::vector<uint8_t>& payload);

// The first index where the words differ, with both values; success when they are equal.
::testing::AssertionResult same_words(const std::vector<uint32_t>& expected, const std::vector<uint32_t>& got);

}  // namespace kavo::test::ofx_gl
