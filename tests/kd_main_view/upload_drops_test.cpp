// Uploads the uploader accepts and then drops, on the display road with the real uploader over a GPU
// stub: each drop is counted, its place among the uploads in flight comes back (shutdown has nothing to
// wait for) and no texture stays out of the texture pool, for a mono frame and for a stereo pair of
// which one eye or both are dropped. And a pair too wide to join, refused before it is uploaded.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "KavoDisplayCommon/main_view/main_view.h"
#include "network/zmq/steady_time.h"
#include "system/transfers/texture_uploader.h"
#include "tests/kd_main_view/main_view_fixture.h"
#include "tests/kd_main_view/sealed_view.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait_until.h"
#include "tests/system/stub_texture_services.h"
#include "tests/system/stub_transfer_backend.h"

namespace {
using namespace std::chrono_literals;
using kavo::system::texture_uploader;
using kavo::test::wait_until;

kavo::network::image_header eye_header(uint32_t width) {
  kavo::network::image_header h = kd::test::frame_header(1);
  h.width = width;
  h.pixel_format = kavo::network::pixel_format::BGRA_2_10_10_10;
  return h;
}

// One frame of `width` x 1 pixels of 4 bytes; a stereo pair when `stereo`.
kd::frame_data road_frame(bool stereo, uint32_t width = 4) {
  kd::frame_data frame;
  frame.data = kd::test::tagged_payload(1);
  frame.header.copy_from(eye_header(width));
  if (stereo) {
    frame.data2 = kd::test::tagged_payload(2);
    frame.header2.copy_from(eye_header(width));
  }
  frame.arrival = kavo::network::steady_now_ns();
  return frame;
}

class display_road_uploads : public ::testing::Test {
 protected:
  void SetUp() override { kd::test::shared_memory_pool(); }
  void TearDown() override {
    if (uploader) uploader->release();
    texture_uploader::ptr = nullptr;
  }

  void start_uploader(std::function<void()> hook = {}) {
    uploader = std::make_unique<texture_uploader>(gpu.backend());
    ASSERT_TRUE(uploader->init(std::move(hook)));
    texture_uploader::ptr = uploader.get();
  }
  bool uploader_idle() {
    kavo::system::texture_transfer_stats stats;
    uploader->get_stats(stats);
    return stats.upload_free == texture_uploader::slot_count;
  }
  // Runs what the completions queued for the main thread, then the deferred releases they queued.
  void settle() {
    services.tasks.process_main_thread_queue();
    services.resources->process_delete_queue(1000);
  }
  // Made and neither freed nor back in the texture pool.
  uint64_t textures_out() { return services.resources->live_texture_count() - services.pool->total_count.load(); }

  kavo::test::stub_texture_services services;
  kavo::test::stub_transfer_gpu gpu;
  std::unique_ptr<texture_uploader> uploader;
  kd::MainView view;
};

enum class drop_step { pixel_buffer, texture, write, completion, context, release };

struct drop_case {
  const char* name;
  drop_step step;
  bool stereo;
  int dropped;  // uploads dropped: a stereo pair of which the left eye goes through drops one
};

void PrintTo(const drop_case& c, std::ostream* out) { *out << c.name; }

class dropped_uploads : public display_road_uploads, public ::testing::WithParamInterface<drop_case> {};

TEST_P(dropped_uploads, are_counted_leave_no_upload_in_flight_and_no_texture_out_of_the_pool) {
  const drop_case& c = GetParam();
  // Where the step fails per upload, the left eye's goes through and only the right eye's fails.
  const int through = c.stereo ? 1 : 0;
  std::binary_semaphore hold{0};
  switch (c.step) {
    case drop_step::pixel_buffer: gpu.fail_reserve = true; gpu.successes_before_failure = through; break;
    case drop_step::texture:
      services.backend.fail_creation = true;
      services.backend.creations_before_failure = through;
      break;
    case drop_step::write: gpu.fail_write = true; gpu.successes_before_failure = through; break;
    case drop_step::completion: gpu.fail_finish = true; gpu.successes_before_failure = through; break;
    case drop_step::context: gpu.fail_enter = true; break;
    case drop_step::release: break;
  }
  // The upload thread waits until both eyes are pushed: each takes a slot of its own then, where the
  // right eye's pixel buffer is still to be made (a slot given back by the left eye's upload would be
  // taken again with its buffer).
  start_uploader([&] { hold.acquire(); });

  view.display_frame(road_frame(c.stereo));
  if (c.step != drop_step::release) hold.release();
  if (c.step == drop_step::release) {
    // Released with the requests still pending: they are dropped uncalled.
    std::thread releasing([&] { uploader->release(); });
    ASSERT_TRUE(wait_until([&] { return !uploader->running.load(); }));
    hold.release();
    releasing.join();
  } else {
    ASSERT_TRUE(wait_until([&] { return uploader_idle(); }));
  }
  EXPECT_TRUE(wait_until([&] { return view.upload.uploads_in_flight.load() == 0; }, 5s))
      << view.upload.uploads_in_flight.load() << " uploads still counted in flight";
  settle();
  EXPECT_EQ(textures_out(), 0u) << "a texture stayed out of the pool";
  EXPECT_EQ(view.counts.dropped_frames.load(), c.dropped);

  kavo::test::log_capture log;
  view.shutdown();
  EXPECT_FALSE(log.contains("still in flight at shutdown")) << log.text();
  EXPECT_TRUE(kd::test::memory_pool_whole());
}

INSTANTIATE_TEST_SUITE_P(
    every_drop, dropped_uploads,
    ::testing::Values(drop_case{"no_pixel_buffer_mono", drop_step::pixel_buffer, false, 1},
                      drop_case{"no_pixel_buffer_stereo", drop_step::pixel_buffer, true, 1},
                      drop_case{"no_texture_mono", drop_step::texture, false, 1},
                      drop_case{"no_texture_stereo", drop_step::texture, true, 1},
                      drop_case{"failed_write_mono", drop_step::write, false, 1},
                      drop_case{"failed_write_stereo", drop_step::write, true, 1},
                      drop_case{"incomplete_upload_mono", drop_step::completion, false, 1},
                      drop_case{"incomplete_upload_stereo", drop_step::completion, true, 1},
                      drop_case{"no_gpu_context_mono", drop_step::context, false, 1},
                      drop_case{"no_gpu_context_stereo", drop_step::context, true, 2},
                      drop_case{"uploader_released_mono", drop_step::release, false, 1},
                      drop_case{"uploader_released_stereo", drop_step::release, true, 2}),
    [](const auto& row) { return std::string(row.param.name); });

// The road carries one frame from its upload to its processing. Before the road has shown a frame of
// the connection, the frames due meanwhile stay queued (the first frame's set-up outlasts a period);
// afterwards they wait beside the queue, each newer one taking the place of the one before (never
// uploaded, counted late), and the newest goes up as soon as the road's place is free.
TEST_F(display_road_uploads, one_frame_at_a_time_and_frames_due_meanwhile_replace_each_other_unuploaded) {
  start_uploader();
  std::mutex lock;
  std::vector<double> uploaded;
  view.road_observer = [&](kd::MainView::road_point point, const kavo::network::image_header& h) {
    std::lock_guard guard(lock);
    if (point == kd::MainView::road_point::uploaded) uploaded.push_back(h.time);
  };
  for (int t = 0; t < 6; ++t) {
    kavo::network::image_header h = eye_header(4);
    h.time = t;
    view.handle_image(kd::test::tagged_payload(t), h);
  }
  // The road's first frame: the others stay queued.
  for (int i = 0; i < 3; ++i) view.display_frame({});
  ASSERT_TRUE(wait_until([&] { return uploader_idle(); }));
  EXPECT_EQ(gpu.writes.load(), 1);
  EXPECT_EQ(view.queued_frames(), 5u);
  EXPECT_EQ(view.counts.losses.of(kd::frame_loss::late), 0u);
  EXPECT_FALSE(view.upload.frame_held.load());
  // Its completion runs on the main thread (not connected: its texture goes back), and with it the
  // road's place. The completion may queue that job a moment after the uploader's slot is free. The
  // road is taken as having shown a frame from here on.
  ASSERT_TRUE(wait_until([&] {
    settle();
    return view.upload.frames_in_transit.load() == 0;
  }));
  view.upload.road_warm.store(true);
  for (int i = 0; i < 3; ++i) view.display_frame({});
  ASSERT_TRUE(wait_until([&] { return uploader_idle(); }));
  EXPECT_EQ(gpu.writes.load(), 2) << "only frame 1 is uploaded while it is on the road";
  EXPECT_EQ(view.counts.losses.of(kd::frame_loss::late), 1u) << "frame 2 replaced by frame 3";
  EXPECT_TRUE(view.upload.frame_held.load());
  // Once frame 1 is through, the display thread sends the frame that waited. The road's "uploaded"
  // comes from the upload's completion, a moment after the GPU's write.
  view.start_display_thread();
  EXPECT_TRUE(wait_until([&] {
    settle();
    std::lock_guard guard(lock);
    return gpu.writes.load() == 3 && uploaded.size() == 3;
  })) << gpu.writes.load();
  {
    std::lock_guard guard(lock);
    EXPECT_EQ(uploaded, (std::vector<double>{0.0, 1.0, 3.0}));
  }
  EXPECT_FALSE(view.upload.frame_held.load());
  EXPECT_EQ(view.queued_frames(), 2u) << "frames 4 and 5 are still queued";
  ASSERT_TRUE(wait_until([&] { return view.upload.uploads_in_flight.load() == 0; }));
  settle();
  view.shutdown();
  settle();
  EXPECT_EQ(textures_out(), 0u);
  EXPECT_TRUE(kd::test::memory_pool_whole());
}

TEST_F(display_road_uploads, a_stereo_pair_too_wide_side_by_side_is_refused_counted_and_logged_once) {
  start_uploader();
  struct row {
    const char* name;
    uint32_t eye_width;
    int32_t max_side;
    bool shown;
  };
  const row rows[] = {
      {"side by side exactly the largest texture", 3, 6, true},
      {"one pixel wider than the largest texture", 4, 7, false},
      {"the GPU's limit unknown", 4, 0, true},
  };
  for (const row& r : rows) {
    kavo::test::log_capture log;
    view.upload.max_texture_side = r.max_side;
    const int dropped_before = view.counts.dropped_frames.load();
    const int writes_before = gpu.writes.load();
    view.display_frame(road_frame(true, r.eye_width));
    view.display_frame(road_frame(true, r.eye_width));
    if (r.shown) {
      EXPECT_TRUE(wait_until([&] { return gpu.writes.load() == writes_before + 4; })) << r.name;
      EXPECT_EQ(view.counts.dropped_frames.load(), dropped_before) << r.name;
    } else {
      EXPECT_EQ(view.upload.uploads_in_flight.load(), 0) << r.name << ": nothing was pushed";
      EXPECT_EQ(view.counts.dropped_frames.load(), dropped_before + 2) << r.name;
      EXPECT_EQ(log.count("Stereo frame not shown: its eyes side by side"), 1u) << r.name << "\n" << log.text();
    }
    ASSERT_TRUE(wait_until([&] { return view.upload.uploads_in_flight.load() == 0; })) << r.name;
    settle();
  }
  EXPECT_EQ(gpu.writes.load(), 8) << "only the pairs that fit were uploaded";
  view.shutdown();
  settle();
  EXPECT_EQ(textures_out(), 0u);
}

// The view destroyed without shutdown while its uploads wait in the uploader: their completions come
// after it is gone and give the textures back to the pool without touching it.
TEST_F(display_road_uploads, completions_after_the_view_is_gone_give_their_textures_back) {
  std::binary_semaphore hold{0};
  start_uploader([&] { hold.acquire(); });
  {
    kd::test::sealed_view gone;
    gone->display_frame(road_frame(false));
    gone->display_frame(road_frame(true));
    gone.destroy();
    hold.release();
    ASSERT_TRUE(wait_until([&] { return uploader_idle(); }));
    settle();
  }
  EXPECT_EQ(gpu.writes.load(), 3);
  EXPECT_EQ(textures_out(), 0u);
  EXPECT_TRUE(kd::test::memory_pool_whole());
}

}  // namespace
