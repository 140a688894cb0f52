#pragma once
// The python3 frame peer (tests/network/peers/ofx_frame_peer.py) as a subscriber of the plug-in's
// frame socket, and what a test expects it to receive.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/frame_socket.h"
#include "tests/support/temp_dir.h"
#include "tools/ofx_host/ofx_host.h"

namespace kavo::test {

class running_peer;

// The plug-in's fixed frame socket.
std::string plugin_endpoint();

struct pattern_source {
  int width = 0;
  int height = 0;
  int seed = 0;
  int components = 4;
};

struct expected_frame {
  // Header fields by the peer's names (header_packer.py); the rest keep the wire defaults.
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t flags = 0;
  int pixel_format = 2;
  int fps = 0;
  double time = 0.0;
  uint64_t pair_id = 0;
  std::optional<pattern_source> source = std::nullopt;  // none: the payload's size is checked, not its bytes
  int scaling = 0;
};

struct peer_expectations {
  std::vector<expected_frame> frames;
  double linger_seconds = 0.5;  // listening after the last frame, for extra frames and keep-alives
  double sync_seconds = 20.0;   // how long to wait for the first message
  std::optional<pattern_source> keep_alive_source;
};

struct peer_report {
  bool complete = false;  // the report line arrived and parsed
  int checked = 0;
  int failures = 0;
  int extra_live = 0;
  std::vector<double> keep_alive_times;
  int keep_alives_with_wrong_payload = 0;
  std::vector<double> arrivals;  // CLOCK_MONOTONIC seconds of each live frame
  std::string raw;               // the report line as printed, for failure messages
};

class frame_peer {
 public:
  explicit frame_peer(const peer_expectations& expectations);
  ~frame_peer();
  frame_peer(const frame_peer&) = delete;
  frame_peer& operator=(const frame_peer&) = delete;

  // Reads lines until one equals `line`; false at the end of the output.
  bool wait_for(const std::string& line);
  peer_report finish();

 private:
  temp_dir folder_;
  std::unique_ptr<running_peer> peer_;
};

// Renders `source` into `output` (the plug-in binds the frame socket with its first frame), then starts
// the peer and waits for its first message: the keep-alive that resends that frame. Null, with a failure
// added to the test, when a step fails.
std::unique_ptr<frame_peer> subscribe_after_first_frame(ofx_host::instance& effect, ofx_host::host_image& source,
                                                        ofx_host::host_image& output,
                                                        const peer_expectations& expectations);

}  // namespace kavo::test
