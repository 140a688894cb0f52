// The main view's end without a window: shutdown runs once and gives everything back, and a view
// destroyed without it (an exit that skipped the window's close) first stops the frame link feeding it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "KavoDisplayCommon/audio/system_audio_capture.h"
#include "KavoDisplayCommon/config/config_utils.h"
#include "KavoDisplayCommon/main_view/main_view.h"
#include "network/zmq/server_zmq.h"
#include "tests/kd_main_view/main_view_fixture.h"
#include "tests/kd_main_view/sealed_view.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {
using namespace std::chrono_literals;

TEST(main_view_shutdown, runs_once_saves_its_keys_and_gives_back_queued_and_waiting_frames) {
  kd::test::shared_memory_pool();
  kd::MainView view;
  view.settings.gain = 1.5f;
  view.settings.gamma = 2.2f;
  view.settings.color_mode = 3;
  view.settings.output_blanking = 2.39f;
  view.settings.view_mode = 1;  // not one of the keys saved at shutdown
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
  EXPECT_FALSE(view.display.display_running.load());
  EXPECT_TRUE(kd::test::memory_pool_whole());
  const kd::OfxConfig saved = kd::ConfigUtils::read_kavo_display_ofx_config();
  EXPECT_FLOAT_EQ(saved.gain, 1.5f);
  EXPECT_FLOAT_EQ(saved.gamma, 2.2f);
  EXPECT_EQ(saved.color_mode, 3);
  EXPECT_FLOAT_EQ(saved.output_blanking, 2.39f);
  EXPECT_EQ(saved.view_mode, 0);
}

// Capture's threads and its sound-server connection end with the view, not in the static destructors at
// exit: afterwards nothing starts it again.
TEST(main_view_shutdown, ends_audio_capture_for_the_process) {
  kd::test::shared_memory_pool();
  kd::MainView view;
  view.shutdown();
  kavo::test::log_capture log;
  kd::SystemAudioCapture& capture = kd::SystemAudioCapture::instance();
  kd::SystemAudioCaptureConfig wanted;
  wanted.enabled = true;
  wanted.mode = 0;
  capture.set_config(wanted);
  EXPECT_FALSE(capture.start());
  capture.flush_control_tasks();
  EXPECT_FALSE(capture.is_capturing());
  EXPECT_EQ(capture.get_info().status, kd::capture_stopped);
  EXPECT_FALSE(capture.get_config().enabled);
  EXPECT_EQ(log.count("capture was shut down"), 1u) << log.text();
}

// A publisher on a stream of its own sending 16 x 16 frames every 2 ms, their times counting from
// `first_time`, until it goes.
class streaming_publisher {
 public:
  streaming_publisher(const std::string& stream, double first_time)
      : m_publisher(stream.c_str(), kavo::network::server_zmq_type::ipc,
                    kavo::network::server_zmq_client_tracking::none, nullptr, kavo::network::queue_mode_policy),
        m_sender([this, first_time] {
          std::vector<uint8_t> pixels(16 * 16 * 4, 0x40);
          for (double time = first_time; m_sending.load(); ++time) {
            kavo::network::image_header h = kd::test::frame_header(time);
            h.width = 16;
            h.height = 16;
            m_publisher.send_data(h, pixels.data(), pixels.size());
            std::this_thread::sleep_for(2ms);
          }
        }) {}
  ~streaming_publisher() {
    m_sending.store(false);
    m_sender.join();
    m_publisher.stop();
  }

 private:
  std::atomic<bool> m_sending{true};
  kavo::network::server_zmq m_publisher;
  std::thread m_sender;  // last: sends through the members above
};

// A started client of `stream` feeding the view, as a connection makes it.
void connect_view(kd::MainView& view, const std::string& stream) {
  view.connection.client = std::make_shared<kavo::network::client_zmq>(
      view.frame_pool, stream.c_str(), kavo::network::client_zmq_type::ipc, nullptr, kavo::network::queue_mode_policy);
  ASSERT_TRUE(view.connection.client->start(nullptr));
  view.connection.connected = true;
}

TEST(main_view_destruction, without_shutdown_stops_the_client_that_feeds_it) {
  kd::test::shared_memory_pool();
  const std::string stream = kavo::test::unique_name("kd_view_end");
  streaming_publisher publisher(stream, 0);
  auto view = std::make_unique<kd::MainView>();
  connect_view(*view, stream);
  // Past the queue's bound, so the receive thread is busy delivering when the view goes.
  EXPECT_TRUE(kavo::test::wait_until([&] { return view->counts.dropped_frames.load() > 5; }));
  view.reset();
  EXPECT_TRUE(kd::test::memory_pool_whole());
}

// The view lives in sealed pages: a display thread that outlived the destructor (not joined) faults at
// its next touch of the view, in every build.
TEST(main_view_destruction, without_shutdown_joins_its_display_thread_while_it_shows_frames) {
  kd::test::shared_memory_pool();
  kd::test::sealed_view view;
  view->start_display_thread();
  // No uploader: each frame the thread takes is refused and counted, and the next one waits.
  for (int tag = 0; tag < 12; ++tag)
    view->handle_image(kd::test::tagged_payload(tag), kd::test::override_rate_header(tag, 100));
  view->display.buffered.store(true);
  ASSERT_TRUE(kavo::test::wait_until([&] { return view->counts.displayed_frames.load() > 2; }));
  view.destroy();
  EXPECT_TRUE(kd::test::memory_pool_whole());
  // Long enough for a thread left running to reach its next frame period (10 ms) and the sealed view.
  std::this_thread::sleep_for(50ms);
}

TEST(main_view_connection_close, stops_the_client_first_so_no_frame_of_the_old_connection_stays_for_the_next) {
  kd::test::shared_memory_pool();
  kd::MainView view;
  const std::string old_stream = kavo::test::unique_name("kd_close_old");
  const std::string new_stream = kavo::test::unique_name("kd_close_new");
  constexpr double new_times = 1e6;
  kavo::test::log_capture log;
  // One frame of the old connection is held on the receive thread, before it reaches the queue, until
  // the close has begun: it lands while the connection closes.
  std::atomic<bool> hold_next{true}, holding{false};
  view.road_observer = [&](kd::MainView::road_point point, const kavo::network::image_header&) {
    if (point != kd::MainView::road_point::received || !hold_next.exchange(false)) return;
    holding.store(true);
    kavo::test::wait_until([&] { return log.contains("close_connection"); }, 5s);
    std::this_thread::sleep_for(50ms);
  };
  {
    streaming_publisher old_publisher(old_stream, 0);
    connect_view(view, old_stream);
    ASSERT_TRUE(kavo::test::wait_until([&] { return holding.load(); }));
    view.close_connection();
    const kd::MainView::queue_snapshot queue = view.snapshot_queue();
    EXPECT_EQ(queue.queued, 0u) << "frames of the closed connection queued";
    EXPECT_FALSE(queue.eye_waiting());
  }
  EXPECT_TRUE(kd::test::memory_pool_whole());
  view.road_observer = nullptr;
  streaming_publisher new_publisher(new_stream, new_times);
  connect_view(view, new_stream);
  ASSERT_TRUE(kavo::test::wait_until([&] { return view.queued_frames() >= 4; }));
  for (const kd::frame_data& frame : view.take_queued_frames()) {
    EXPECT_GE(frame.header.time, new_times);
    kd::release_frame_memory(frame);
  }
  view.shutdown();
  EXPECT_TRUE(kd::test::memory_pool_whole());
}

}  // namespace
