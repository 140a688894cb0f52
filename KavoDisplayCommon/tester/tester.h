#pragma once
// The built-in test-pattern source: generated frames published on the frame socket under the default
// stream id, exactly as the plug-in publishes, so the display's own subscriber receives them like any
// other frames. It keeps a ring of pre-generated frames, sends one per cycle at the chosen rate, and
// regenerates them when the size or the settings change.
//
// Threads: start, stop and update_settings run on the main thread; the cycle runs on the source's own
// thread "kavodisplay.tester", which generates frames on a bounded pool of workers.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "KavoDisplayCommon/tester/tester_pacing.h"
#include "KavoDisplayCommon/tester/tester_settings.h"
#include "network/server_consumer.h"
#include "network/wire/image_header.h"

namespace kd {

class Tester {
 public:
  // Makes the publisher at each start; the default publishes on the ipc stream "kavo_display" with the
  // queue policy of KAVO_ZMQ_LIVE_PREVIEW.
  using publisher_factory = std::function<std::unique_ptr<kavo::network::server_consumer>()>;
  static std::unique_ptr<kavo::network::server_consumer> make_default_publisher();
  // Starts one worker of the generation pool; throws (std::system_error) when the thread cannot start.
  using worker_starter = std::function<std::thread(std::function<void()>)>;
  static std::thread start_worker_thread(std::function<void()> body);

  explicit Tester(publisher_factory make_publisher = make_default_publisher,
                  worker_starter start_worker = start_worker_thread);
  ~Tester();  // stops first
  Tester(const Tester&) = delete;
  Tester& operator=(const Tester&) = delete;

  // Makes the publisher and starts the thread; true, also when running already. False (logged) when
  // the publisher cannot be made; throws "thread constructor failed" when the thread cannot start.
  bool start();
  // Stops and joins the thread (a generation in progress is abandoned), then stops and drops the
  // publisher. The frames stay for the next start.
  void stop();
  // The settings of the next cycle, which regenerates its frames.
  void update_settings(const TesterSettings& settings);
  // What the last update_settings handed over (the initial settings before any), and how many calls
  // there have been: what the source was asked for, whether or not a cycle has taken it yet.
  TesterSettings requested_settings();
  uint64_t settings_updates() const { return settings_update_count.load(); }

  // One cycle of the thread: header, regeneration when due, pacing, send.
  void runner_cycle(const TesterSettings& s);
  // Fills `frames` for the header's size and format; false when abandoned by stop. Thread only. The
  // frames are shared out among the calling thread and as many workers as start (none: the calling
  // thread makes them all).
  bool generate_frames(const kavo::network::image_header& header, TesterMode mode);

  int32_t frame_count = 64;
  std::atomic<bool> running{false};
  // The pre-generated frames; read them only while the source is stopped.
  std::vector<std::vector<uint8_t>> frames;

 private:
  void run();
  // Sleeps until `until`, or less when stop is called; false once stopped.
  bool sleep_until(frame_pacer::clock::time_point until);
  void pace(int fps);

  publisher_factory make_publisher;
  worker_starter start_worker;
  std::unique_ptr<kavo::network::server_consumer> server;
  std::thread thread;

  std::mutex settings_mutex;
  TesterSettings settings;
  bool settings_changed = false;
  std::atomic<uint64_t> settings_update_count{0};

  std::mutex wake_mutex;  // with `wake`: stop ends the thread's sleeps at once
  std::condition_variable wake;

  // The cycle's state, on the source's thread only.
  double time = 0.0;  // the next frame's time: 0, 1, 2, ...
  uint64_t current_idx = 0;
  bool regenerate = false;  // settings changed since the frames were made
  bool size_warned = false;
  bool short_pool_reported = false;
  frame_pacer pacer;
  std::minstd_rand random_sizes{std::random_device{}()};
};

// The payload's byte count for the header (as the frame link lays it out): 0 unless width and height
// lie in 1..32768, the format has a layout, the product is at most 2^30 and, for 8-bit RGB, there are 3
// or 4 bytes per pixel.
size_t tester_frame_bytes(const kavo::network::image_header& header);

}  // namespace kd
