// The test-pattern source on the real frame socket, stream "kavo_display", against an independent
// python3-zmq subscriber that checks every header and compares the checked frames with its own numpy
// version of the patterns. The tests of this program share the stream (one ctest resource lock).
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "KavoDisplayCommon/tester/tester.h"
#include "network/wire/wire_enums.h"
#include "network/zmq/server_zmq.h"
#include "network/zmq/zmq_queue_policy.h"
#include "network/zmq/zmq_endpoints.h"
#include "tests/support/frame_socket.h"
#include "tests/support/log_capture.h"
#include "tests/support/running_peer.h"

namespace {
using kavo::network::fps;

// Sends each pattern through the real socket to a separate process and lets that process judge the
// frames. The test passes the expected mode, layout, size and rate as arguments, waits for the
// subscriber's ready line, starts the source, then reads one summary line and looks for its fields
// as text. A second test occupies the stream first and expects the source to refuse to start.
const std::string subscriber_script = std::string(KAVO_TEST_SOURCE_DIR) + "/kd_tester_peer/peers/pattern_subscriber.py";

// rate is what the source is set to; header_rate is what the subscriber must find in the header,
// fps_override where the rate has no value of its own.
struct pattern_case {
  const char* name;
  kd::TesterMode mode;
  bool ten_bit;
  uint8_t bytes_per_pixel;
  int width, height;
  uint8_t rate;
  fps header_rate;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of its raw bytes, so it must stay in the same namespace as pattern_case.
void PrintTo(const pattern_case& c, std::ostream* out) { *out << c.name; }

class tester_publishes_to_python : public ::testing::TestWithParam<pattern_case> {};

TEST_P(tester_publishes_to_python, subscriber_receives_valid_frames) {
  KAVO_REQUIRE_FREE_FRAME_SOCKET();
  const pattern_case& c = GetParam();
  const std::string endpoint = "ipc://" + std::string(kavo::network::zmq_utils::id_to_ipc("kavo_display").c_str());
  // Only an override carries its number: the 48 case expects 48, the others 0.
  const double rate_value = c.header_rate == fps::fps_override ? c.rate : 0.0;
  // The order of these arguments is the contract with the script. to_string takes the uint8_t as
  // an int, so 4 is passed as the digit 4 and not as a character.
  const std::string arguments = endpoint + " " + std::to_string(static_cast<int>(c.mode)) + " " +
                                std::to_string(c.ten_bit ? 1 : 0) + " " + std::to_string(c.bytes_per_pixel) + " " +
                                std::to_string(c.width) + " " + std::to_string(c.height) + " " +
                                std::to_string(static_cast<int>(c.header_rate)) + " " + std::to_string(rate_value);
  kavo::test::running_peer subscriber(subscriber_script, arguments);
  // Waits for the subscriber before the source starts, so a failed Python start is reported here
  // rather than as missing frames.
  const std::string ready = subscriber.read_line();
  ASSERT_EQ(ready, "ready\n") << "the python3-zmq and python3-numpy subscriber did not start: " << ready
                              << subscriber.output;
  kd::Tester tester;
  kd::TesterSettings settings;
  settings.mode = c.mode;
  settings.ten_bit = c.ten_bit;
  settings.bytes_per_pixel = c.bytes_per_pixel;
  settings.width = c.width;
  settings.height = c.height;
  settings.fps = c.rate;
  tester.update_settings(settings);
  ASSERT_TRUE(tester.start());
  // Returns once the subscriber has written its summary, so the source must keep sending until
  // then and is stopped only afterwards.
  const std::string summary = subscriber.read_line();
  tester.stop();
  EXPECT_EQ(subscriber.finish(), 0) << subscriber.output;
  EXPECT_NE(summary.find("\"failures\": []"), std::string::npos) << summary;
  EXPECT_NE(summary.find("\"complete\": true"), std::string::npos) << summary;
  // Gradients and sine differ from frame to frame, so the exact frame indices checked are
  // demanded. Colour bars are the same in every frame, so any list of indices will do.
  const char* checked = c.mode == kd::TesterMode::gradients ? "\"checked\": [0, 1, 63]"
                        : c.mode == kd::TesterMode::sine_wave ? "\"checked\": [0, 16]"
                                                             : "\"checked\": [";
  EXPECT_NE(summary.find(checked), std::string::npos) << summary;
}

// A host's plug-in already publishing on the stream keeps it: the source does not start, and says so,
// instead of running with nobody to send to.
TEST(tester_on_a_held_stream, does_not_start_and_leaves_the_publisher_its_stream) {
  KAVO_REQUIRE_FREE_FRAME_SOCKET();
  kavo::network::server_zmq plugin("kavo_display", kavo::network::server_zmq_type::ipc,
                                   kavo::network::server_zmq_client_tracking::none, nullptr,
                                   kavo::network::zmq_queue_policy::from_environment());
  // Makes sure the stream really is held; otherwise the refusal below would prove nothing.
  ASSERT_FALSE(plugin.bound_endpoint().empty());
  kavo::test::log_capture log;
  kd::Tester tester;
  EXPECT_FALSE(tester.start());
  EXPECT_TRUE(log.contains("the display's stream is held by another publisher")) << log.text();
  // The failed start must not have taken the endpoint away from its holder.
  EXPECT_EQ(plugin.bound_endpoint(), "ipc://" + std::string(kavo::network::zmq_utils::id_to_ipc("kavo_display").c_str()));
  // Stopping a source that never started must return too.
  tester.stop();
}

using mode = kd::TesterMode;
// Each mode runs in all three pixel forms, and the rates are spread over the cases to cover the
// five header values of their own and one override. The last case adds the enlarged bars at 3840 x
// 2160. The function at the end makes the case names the test names, so they must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    patterns, tester_publishes_to_python,
    ::testing::Values(pattern_case{"gradients_10_bit", mode::gradients, true, 4, 1920, 1080, 60, fps::fps_60},
                      pattern_case{"gradients_8_bit_4_bytes", mode::gradients, false, 4, 1920, 1080, 50, fps::fps_50},
                      pattern_case{"gradients_8_bit_3_bytes", mode::gradients, false, 3, 1920, 1080, 60, fps::fps_60},
                      pattern_case{"sine_10_bit", mode::sine_wave, true, 4, 1920, 1080, 30, fps::fps_30},
                      pattern_case{"sine_8_bit_4_bytes", mode::sine_wave, false, 4, 1920, 1080, 60, fps::fps_60},
                      pattern_case{"sine_8_bit_3_bytes", mode::sine_wave, false, 3, 1920, 1080, 48, fps::fps_override},
                      pattern_case{"bars_10_bit", mode::color_bars, true, 4, 1920, 1080, 24, fps::fps_24},
                      pattern_case{"bars_8_bit_4_bytes", mode::color_bars, false, 4, 1920, 1080, 25, fps::fps_25},
                      pattern_case{"bars_8_bit_3_bytes", mode::color_bars, false, 3, 1920, 1080, 60, fps::fps_60},
                      pattern_case{"bars_10_bit_uhd", mode::color_bars, true, 4, 3840, 2160, 24, fps::fps_24}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

}  // namespace
