// The main view's end without a window: shutdown runs once and gives everything back, and a view
// destroyed without it (an exit that skipped the window's close) first stops the frame link feeding it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "KavoDisplayCommon/config/config_utils.h"
#include "KavoDisplayCommon/main_view/main_view.h"
#include "network/zmq/server_zmq.h"
#include "tests/kd_main_view/main_view_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {
using namespace std::chrono_literals;

TEST(main_view_shutdown, runs_once_saves_its_keys_and_gives_back_queued_and_waiting_frames) {
  kd::test::shared_memory_pool();
  kd::MainView view;
  view.gain = 1.5f;
  view.gamma = 2.2f;
  view.color_mode = 3;
  view.output_blanking = 2.39f;
  view.view_mode = 1;  // not one of the keys saved at shutdown
  for (int tag = 0; tag < 3; ++tag) view.handle_image(kd::test::tagged_payload(tag), kd::test::frame_header(tag));
  kavo::network::image_header eye = kd::test::frame_header(9);
  eye.flags = kavo::network::to_bits(kavo::network::frame_flags::stereo_right);
  eye.pair_id = 4;
  view.handle_image(kd::test::tagged_payload(9), eye);

  kavo::test::log_capture log;
  view.shutdown();
  view.shutdown();
  EXPECT_EQ(log.count("Saving settings."), 1u);
  EXPECT_EQ(log.count("Releasing resources..."), 1u);
  EXPECT_FALSE(view.display_running.load());
  EXPECT_TRUE(kd::test::memory_pool_whole());
  const kd::OfxConfig saved = kd::ConfigUtils::read_kavo_display_ofx_config();
  EXPECT_FLOAT_EQ(saved.gain, 1.5f);
  EXPECT_FLOAT_EQ(saved.gamma, 2.2f);
  EXPECT_EQ(saved.color_mode, 3);
  EXPECT_FLOAT_EQ(saved.output_blanking, 2.39f);
  EXPECT_EQ(saved.view_mode, 0);
}

TEST(main_view_destruction, without_shutdown_stops_the_client_that_feeds_it) {
  kd::test::shared_memory_pool();
  const std::string stream = kavo::test::unique_name("kd_view_end");
  kavo::network::server_zmq publisher(stream.c_str(), kavo::network::server_zmq_type::ipc,
                                      kavo::network::server_zmq_client_tracking::none, nullptr,
                                      kavo::network::queue_mode_policy);
  std::atomic<bool> sending{true};
  std::thread sender([&] {
    std::vector<uint8_t> pixels(16 * 16 * 4, 0x40);
    for (double time = 0; sending.load(); ++time) {
      kavo::network::image_header h = kd::test::frame_header(time);
      h.width = 16;
      h.height = 16;
      publisher.send_data(h, pixels.data(), pixels.size());
      std::this_thread::sleep_for(2ms);
    }
  });

  auto view = std::make_unique<kd::MainView>();
  view->client = std::make_shared<kavo::network::client_zmq>(view->frame_pool, stream.c_str(),
                                                             kavo::network::client_zmq_type::ipc, nullptr,
                                                             kavo::network::queue_mode_policy);
  ASSERT_TRUE(view->client->start(nullptr));
  view->connected = true;
  // Past the queue's bound, so the receive thread is busy delivering when the view goes.
  EXPECT_TRUE(kavo::test::wait_until([&] { return view->dropped_frames.load() > 5; }));
  view.reset();
  sending.store(false);
  sender.join();
  publisher.stop();
  EXPECT_TRUE(kd::test::memory_pool_whole());
}

}  // namespace
