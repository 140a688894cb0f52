// Frames the NDI feed does not send, and what they held: after NDI off, a backed-up output, a refused,
// failed or short read-back, a push into a stopped output and a shutdown with frames in flight, every
// texture and pool buffer the feed took is back. And frames it sends do not overtake each other.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "system/transfers/texture_downloader.h"
#include "tests/kd_ndi_gl/ndi_feed_rig.h"
#include "tests/support/wait_until.h"

namespace kd {
// The read-back's start, as its frame is shown, and its completion with a result of the test's making.
struct ndi_readback_probe {
  static uint64_t start(MainView& view) { return view.ndi.push_order.take(); }
  static void complete(MainView& view, uint64_t sequence,
                       const kavo::system::texture_transfers::texture_download_result& result, ndi_image_fmt fmt,
                       const kavo::network::image_header& header) {
    view.ndi_readback_done(result, fmt, header, sequence);
  }
};
}  // namespace kd

namespace ndi_feed_losses {
using kavo::network::color_space;
using kavo::network::signal_eotf;
using kd::ndi_gl::ndi_header;
using kd::ndi_gl::texture;
namespace recorder = kd::ndi_gl::recorder;

class ndi_feed_losses : public kd::ndi_gl::feed_rig {
 protected:
  void SetUp() override {
    feed_rig::SetUp();
    if (HasFatalFailure()) return;
    start_ndi();
    view.settings.signal_fmt = 0;
  }
  // One small picture into the process_ndi of the next frame, and nothing more played.
  void feed_in_one_frame(kd::MainView& into, double time) {
    const texture input = picture(64, 32);
    gpu.pending = [&into, input, time] { into.process_ndi(input, ndi_header(signal_eotf::Bt709, color_space::rec709, time)); };
    ASSERT_TRUE(run_frames(1));
  }
  // A completion for a 64 x 32 BGRA picture with a buffer one byte short of its 64 x 4 x 32, as a
  // read-back that delivered less than it read would give.
  bool complete_one_byte_short() {
    const texture converted = picture(64, 32);
    return gpu.in_frame([&] {
      const kavo::system::range buffer = kavo::system::memory_pool::ptr->alloc(64 * 4 * 32 - 1, "short read-back");
      kd::ndi_readback_probe::complete(view, kd::ndi_readback_probe::start(view),
                                       {converted, buffer.data, buffer.size, nullptr}, kd::ndi_image_fmt::bgra,
                                       ndi_header(signal_eotf::Bt709, color_space::rec709));
    });
  }
};

struct loss_path {
  const char* name;
  std::function<void(kd::MainView&)> arrange;
  std::function<void(kd::MainView&)> undo;
  const char* log_line;  // what says the frame went; none when nothing is even tried
  bool short_completion = false;  // the frame is a completion with a short buffer, not a picture to feed
};

kavo::system::texture_downloader* saved_downloader = nullptr;

const loss_path loss_paths[] = {
    {"NDI off", [](kd::MainView& v) { v.ndi.ndi_ready.store(false); },
     [](kd::MainView& v) { v.ndi.ndi_ready.store(true); }, nullptr},
    {"read-back refused",
     [](kd::MainView&) { saved_downloader = std::exchange(kavo::system::texture_downloader::ptr, nullptr); },
     [](kd::MainView&) { kavo::system::texture_downloader::ptr = saved_downloader; },
     "Dropped NDI out frame (attemt to download)"},
    {"read-back failed (no pool buffer)", [](kd::MainView&) { kavo::system::memory_pool::ptr->request_limit = 1024; },
     [](kd::MainView&) { kavo::system::memory_pool::ptr->request_limit = kavo::system::memory_pool::default_request_limit; },
     "Dropped NDI out frame (read-back of 0 bytes"},
    {"push after the output stopped", [](kd::MainView& v) { v.ndi.output.stop(); },
     [](kd::MainView& v) { ASSERT_TRUE(v.ndi.output.start()); }, "Downloaded"},
    {"read-back shorter than its frame", [](kd::MainView&) {}, [](kd::MainView&) {},
     "Dropped NDI out frame (read-back of 8191 bytes, 8192 wanted)", true},
};

TEST_F(ndi_feed_losses, a_frame_that_goes_unsent_gives_back_its_texture_and_buffer) {
  for (const loss_path& path : loss_paths) {
    SCOPED_TRACE(path.name);
    const size_t said_before = path.log_line != nullptr ? gpu.log.count(path.log_line) : 0;
    path.arrange(view);
    if (path.short_completion) {
      ASSERT_TRUE(complete_one_byte_short());
    } else {
      ASSERT_TRUE(feed(picture(64, 32), ndi_header(signal_eotf::Bt709, color_space::rec709)));
    }
    if (path.log_line != nullptr) {
      EXPECT_TRUE(frames_until([&] { return gpu.log.count(path.log_line) > said_before; })) << gpu.log.text();
    }
    ASSERT_TRUE(run_frames(3));
    EXPECT_EQ(video_sends(), 0u);
    expect_back_at_baseline();
    path.undo(view);
  }
  EXPECT_EQ(gpu.log.count("Downloading"), 3u)
      << "a read-back asked for on every path but NDI off and the short completion";
}

// No video delay: two frames may wait in the output. With the recorder's gate held the first is
// inside its send and two more wait; the next picture is not read back at all.
TEST_F(ndi_feed_losses, a_backed_up_output_skips_the_read_back_and_then_sends_what_waited) {
  ASSERT_EQ(view.ndi.output.video_delay_ms(), 0);
  recorder::hold(recorder::send_kind::video);
  ASSERT_TRUE(feed(picture(64, 32), ndi_header(signal_eotf::Bt709, color_space::rec709, 1)));
  ASSERT_TRUE(frames_until([] { return recorder::waiting_at_gate(recorder::send_kind::video) == 1; }));
  for (size_t waiting = 1; waiting <= 2; ++waiting) {
    ASSERT_TRUE(feed(picture(64, 32), ndi_header(signal_eotf::Bt709, color_space::rec709, 1.0 + waiting)));
    ASSERT_TRUE(frames_until([&] { return view.ndi.output.video_queue_length() == waiting; })) << gpu.log.text();
  }
  ASSERT_TRUE(feed(picture(64, 32), ndi_header(signal_eotf::Bt709, color_space::rec709, 4)));
  ASSERT_TRUE(run_frames(5));
  EXPECT_EQ(gpu.log.count("Dropped NDI out frame (skipped download)"), 1u);
  EXPECT_EQ(gpu.log.count("Downloading"), 3u);
  EXPECT_EQ(view.ndi.output.video_queue_length(), 2u);

  recorder::release(recorder::send_kind::video);
  ASSERT_TRUE(frames_until([] { return video_sends() == 3; })) << gpu.log.text();
  expect_back_at_baseline();
}

// Read-backs that complete together, as they do after the main thread was held up, go out in the order
// their frames were shown: none overtakes the one before it on the way into the output.
TEST_F(ndi_feed_losses, read_backs_completed_together_go_out_in_their_order) {
  recorder::set_capture({.checksums = false, .contents = true});
  // Every frame waits in the output, none is dropped at its bound, before the first goes.
  ASSERT_TRUE(view.ndi.output.set_video_delay_ms(1000));
  constexpr int frames = 16;
  ASSERT_TRUE(gpu.in_frame([&] {
    for (int n = 0; n < frames; ++n) {
      const kavo::system::range buffer = kavo::system::memory_pool::ptr->alloc(64 * 4 * 32, "read-back");
      static_cast<uint8_t*>(buffer.data)[0] = static_cast<uint8_t>(n);
      kd::ndi_readback_probe::complete(view, kd::ndi_readback_probe::start(view),
                                       {picture(64, 32), buffer.data, buffer.size, nullptr}, kd::ndi_image_fmt::bgra,
                                       ndi_header(signal_eotf::Bt709, color_space::rec709, n));
    }
  }));
  ASSERT_TRUE(frames_until([] { return video_sends() == frames; })) << gpu.log.text();
  const std::vector<recorder::video_send> sent = recorder::video_sends();
  ASSERT_EQ(sent.size(), static_cast<size_t>(frames));
  for (int n = 0; n < frames; ++n) {
    ASSERT_FALSE(sent[static_cast<size_t>(n)].pixels.empty());
    EXPECT_EQ(sent[static_cast<size_t>(n)].pixels[0], n) << "send " << n;
  }
  expect_back_at_baseline();
}

// Read-backs that complete in another order than they started in, as two batches on the GPU and the
// main thread's queue between them can: the frames still go out in the order they were shown, a failed
// read-back lets the next go, and a frame that meets a full output is counted and said.
TEST_F(ndi_feed_losses, read_backs_completed_out_of_order_go_out_in_the_order_they_were_shown) {
  recorder::set_capture({.checksums = false, .contents = true});
  ASSERT_TRUE(view.ndi.output.set_video_delay_ms(1000));
  constexpr int frames = 6;
  constexpr int failed = 4;  // completes with no data
  const int completion[frames] = {3, 1, 4, 0, 5, 2};
  ASSERT_TRUE(gpu.in_frame([&] {
    std::vector<uint64_t> started;
    for (int n = 0; n < frames; ++n) started.push_back(kd::ndi_readback_probe::start(view));
    for (int n : completion) {
      kavo::system::range buffer;
      if (n != failed) {
        buffer = kavo::system::memory_pool::ptr->alloc(64 * 4 * 32, "read-back");
        static_cast<uint8_t*>(buffer.data)[0] = static_cast<uint8_t>(n);
      }
      kd::ndi_readback_probe::complete(view, started[static_cast<size_t>(n)],
                                       {picture(64, 32), buffer.data, buffer.size, nullptr}, kd::ndi_image_fmt::bgra,
                                       ndi_header(signal_eotf::Bt709, color_space::rec709, n));
    }
  }));
  ASSERT_TRUE(frames_until([] { return video_sends() == frames - 1; })) << gpu.log.text();
  ASSERT_TRUE(run_frames(3));
  const std::vector<recorder::video_send> sent = recorder::video_sends();
  std::vector<int> order;
  for (const recorder::video_send& send : sent) order.push_back(send.pixels.empty() ? -1 : send.pixels[0]);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 5}));
  expect_back_at_baseline();
}

// No video delay: the output holds two frames. Read-backs that were in flight when it filled meet a
// full queue: they are dropped, counted with the road's losses and said in the log.
TEST_F(ndi_feed_losses, read_backs_that_meet_a_full_output_are_counted_and_said) {
  ASSERT_EQ(view.ndi.output.video_delay_ms(), 0);
  recorder::hold(recorder::send_kind::video);
  ASSERT_TRUE(gpu.in_frame([&] {
    for (int n = 0; n < 5; ++n) {
      const kavo::system::range buffer = kavo::system::memory_pool::ptr->alloc(64 * 4 * 32, "read-back");
      kd::ndi_readback_probe::complete(view, kd::ndi_readback_probe::start(view),
                                       {picture(64, 32), buffer.data, buffer.size, nullptr}, kd::ndi_image_fmt::bgra,
                                       ndi_header(signal_eotf::Bt709, color_space::rec709, n));
      // The first is inside its send before the next comes, so exactly two wait behind it.
      if (n == 0) {
        EXPECT_TRUE(kavo::test::wait_until([] { return recorder::waiting_at_gate(recorder::send_kind::video) == 1; },
                                           std::chrono::seconds(30)));
      }
    }
  }));
  recorder::release(recorder::send_kind::video);
  ASSERT_TRUE(frames_until([] { return video_sends() == 3; })) << gpu.log.text();
  EXPECT_EQ(view.counts.losses.of(kd::frame_loss::ndi_output_full), 2u);
  EXPECT_EQ(gpu.log.count("Dropped NDI out frame 3 (the output's queue is full)"), 1u) << gpu.log.text();
  EXPECT_EQ(gpu.log.count("Dropped NDI out frame 4 (the output's queue is full)"), 1u) << gpu.log.text();
  EXPECT_EQ(view.counts.losses.dropped(), 0u) << "the frames were shown: only NDI went without them";
  expect_back_at_baseline();
}

// A frame converted two frames before shutdown and one converted in the last frame: their read-backs
// end after shutdown began, and give back instead of pushing.
TEST_F(ndi_feed_losses, shutdown_with_frames_in_flight_gives_back_what_they_hold) {
  feed_in_one_frame(view, 1);
  feed_in_one_frame(view, 2);
  view.shutdown();
  EXPECT_FALSE(view.ndi.ndi_ready.load());
  EXPECT_TRUE(frames_until([this] { return gpu.log.count("Downloading") == 2; })) << gpu.log.text();
  expect_back_at_baseline();
  EXPECT_EQ(gpu.log.count("Downloaded"), 0u) << "a completion after shutdown began pushed its frame";
  EXPECT_EQ(video_sends(), 0u);
}

// The same when the view goes without its shutdown (an exit that skipped the window's close), with
// one frame's read-back under way and the next frame's waiting for its frame to complete: the
// completion and the frame-complete callback find the view gone and give back themselves.
TEST_F(ndi_feed_losses, a_view_destroyed_with_frames_in_flight_leaves_nothing_held) {
  auto gone = std::make_unique<kd::MainView>();
  gone->settings.signal_fmt = 0;
  ASSERT_TRUE(NDIlib_initialize());
  ASSERT_TRUE(gone->ndi.output.start());
  gone->ndi.ndi_ready.store(true);
  feed_in_one_frame(*gone, 1);
  // Drawn in the frame whose drain started the first read-back.
  const texture second = picture(64, 32);
  bool second_fed = false;
  std::function<void()> feed_second = [&] {
    if (gpu.log.count("Downloading") == 0) {
      gpu.pending = feed_second;
      return;
    }
    gone->process_ndi(second, ndi_header(signal_eotf::Bt709, color_space::rec709, 2));
    second_fed = true;
  };
  gpu.pending = feed_second;
  ASSERT_TRUE(frames_until([&] { return second_fed; }));
  gone.reset();
  NDIlib_destroy();
  expect_back_at_baseline();
  EXPECT_EQ(gpu.log.count("Downloading"), 1u) << "the second frame's callback ran into a live view";
}

}  // namespace ndi_feed_losses
