// A frame-link client on the main view's receive pool, installed as its connection: a test publisher's
// frames reach the queue; once the publisher has been gone for 2 s "No signal" stands in the middle of
// the full-window preview over the last picture as it was shown (processed again when a setting
// changes), and it goes when frames come again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "KavoDisplay/main_entry.h"
#include "network/zmq/server_zmq.h"
#include "tests/kd_main_view_x11/main_view_app.h"
#include "tests/support/prerequisite.h"

namespace {
using namespace std::chrono_literals;

// Sends small frames at 25 fps from its own thread while it lives.
class test_publisher {
 public:
  explicit test_publisher(const std::string& stream)
      : server_(stream.c_str(), kavo::network::server_zmq_type::ipc, kavo::network::server_zmq_client_tracking::none,
                nullptr, kavo::network::queue_mode_policy),
        thread_([this] { send_loop(); }) {}
  ~test_publisher() {
    running_.store(false);
    thread_.join();
    server_.stop();
  }

 private:
  void send_loop() {
    // 70 x 36 fits the window with its top and bottom edges between pixel rows.
    std::vector<uint8_t> pixels(70 * 36 * 4, 0x80);
    for (double time = 0; running_.load(); ++time) {
      kavo::network::image_header h;
      h.width = 70;
      h.height = 36;
      h.bytes_per_pixel = 4;
      h.fps = kavo::network::fps::fps_25;
      h.time = time;
      server_.send_data(h, pixels.data(), pixels.size());
      std::this_thread::sleep_for(40ms);
    }
  }

  kavo::network::server_zmq server_;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

// Light pixels of the text in a box around the window's centre, and none far from it.
struct centre_text {
  int near_centre = 0;
  int elsewhere = 0;
};

bool near_centre(const kd::test::window_pixels& shot, int x, int y) {
  return std::abs(x - shot.width / 2) < 60 && std::abs(y - shot.height / 2) < 15;
}

centre_text light_pixels(const kd::test::window_pixels& shot) {
  centre_text seen;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) {
      if ((shot.at(x, y) & 0xFF) < 0xC0) continue;
      (near_centre(shot, x, y) ? seen.near_centre : seen.elsewhere) += 1;
    }
  return seen;
}

// Pixels that differ between two shots of one size away from the text's box.
int differing_pixels_off_centre(const kd::test::window_pixels& a, const kd::test::window_pixels& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  int differing = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) differing += !near_centre(a, x, y) && a.at(x, y) != b.at(x, y) ? 1 : 0;
  return differing;
}

TEST(main_view_no_signal, shows_after_2_s_of_silence_and_goes_when_frames_return) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  kd::test::temporary_home home("window_w=640\nwindow_h=400\nview_mode=1\n");
  const std::string stream = kavo::test::unique_name("kd_no_signal");
  auto publisher = std::make_unique<test_publisher>(stream);

  enum class phase { receiving, silent, reprocessed, back } now = phase::receiving;
  kd::test::main_view_app app;
  // The menu bar's light text would count as text away from the centre.
  app.after_init = [](kd::test::main_view_app& a) { a.main_view().set_menu_visibility(false); };
  std::chrono::steady_clock::time_point since;
  size_t queued_while_receiving = 0;
  kd::test::window_pixels receiving_shot, silent_shot, reprocessed_shot, back_shot;
  app.on_draw = [&](kd::test::main_view_app& a) {
    kd::MainView& view = a.main_view();
    const auto clock = std::chrono::steady_clock::now();
    if (a.draws == 1) {
      view.connection.client = std::make_shared<kavo::network::client_zmq>(view.frame_pool, stream.c_str(),
                                                                kavo::network::client_zmq_type::ipc, nullptr,
                                                                kavo::network::queue_mode_policy);
      ASSERT_TRUE(view.connection.client->start(nullptr));
      view.connection.connected = true;
      since = clock;
      return;
    }
    switch (now) {
      case phase::receiving:
        if (clock - since < 1s) return;
        queued_while_receiving = view.queued_frames();
        receiving_shot = kd::test::read_main_window();
        publisher.reset();  // gone, keep-alives and all
        since = clock;
        now = phase::silent;
        return;
      case phase::silent:
        if (clock - since < 2500ms) return;
        silent_shot = kd::test::read_main_window();
        // A setting changed while silent processes the last frame again, as the view's controls do.
        view.settings.gain = 0.5f;
        view.reprocess_last_frame();
        since = clock;
        now = phase::reprocessed;
        return;
      case phase::reprocessed:
        if (clock - since < 300ms) return;
        reprocessed_shot = kd::test::read_main_window();
        view.settings.gain = 1.0f;
        view.reprocess_last_frame();
        publisher = std::make_unique<test_publisher>(stream);
        since = clock;
        now = phase::back;
        return;
      case phase::back:
        if (clock - since < 1500ms) return;
        back_shot = kd::test::read_main_window();
        a.quit();
        return;
    }
  };
  EXPECT_EQ(kd::main_entry(app), 0);
  publisher.reset();

  EXPECT_GT(queued_while_receiving, 0u);
  ASSERT_FALSE(silent_shot.rgb.empty());
  kd::test::save_png(silent_shot, home.screenshot_path("main_view_no_signal"));
  const centre_text receiving = light_pixels(receiving_shot), silent = light_pixels(silent_shot),
                    back = light_pixels(back_shot);
  EXPECT_EQ(receiving.near_centre, 0);
  EXPECT_GT(silent.near_centre, 50) << "No signal in the middle";
  EXPECT_EQ(silent.elsewhere, 0);
  EXPECT_EQ(back.near_centre, 0);
  // Under "No signal" the last picture stands as it was shown while frames came (it is copied, not
  // drawn again), and the frames that come back show the same picture.
  EXPECT_EQ(differing_pixels_off_centre(receiving_shot, silent_shot), 0);
  EXPECT_EQ(differing_pixels_off_centre(receiving_shot, back_shot), 0);
  // The picture processed again while silent shows at once, darker at half the gain.
  ASSERT_FALSE(reprocessed_shot.rgb.empty());
  const int x = 40, y = silent_shot.height / 2;
  EXPECT_LT(reprocessed_shot.at(x, y) & 0xFF, (silent_shot.at(x, y) & 0xFF) - 0x10);
  EXPECT_GT(light_pixels(reprocessed_shot).near_centre, 50) << "No signal over the processed picture";
}

}  // namespace
