// Traffic the road does not show, from an independent ZeroMQ peer (python3-zmq): formats without an
// upload, 8-bit frames of 2 bytes per pixel, a frame wider than the GPU's textures, a V210 frame whose
// payload is short. None crashes or shows: the window keeps the last good picture, each kind is logged
// once, and the good frames that follow show. A well-formed V210 frame shows. Frames with unusable
// rates show, paced as 24 frames per second, with one log line.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "network/zmq/zmq_endpoints.h"
#include "tests/kd_main_view_x11/main_view_app.h"
#include "tests/kd_main_view_x11/road_steps.h"
#include "tests/support/log_capture.h"
#include "tests/support/prerequisite.h"
#include "tests/support/running_peer.h"
#include "tests/support/temp_dir.h"

namespace {
using kd::test::main_view_app;

const std::string peer_script = std::string(KAVO_TEST_SOURCE_DIR) + "/network/peers/zmq_peer.py";

struct group {
  std::string name;
  std::string header;  // JSON fields besides time
  std::string fill;    // JSON bytes of one pixel
  int time;            // of the first frame
  int count;
  uint32_t shown_rgb;  // 0: not shown
  int payload_bytes = -1;  // else the payload's size, whatever the header announces
};

// Four V210 words of six pixels of a neutral grey: Y 614 ((614 - 64) / 876 x 255 = 160), Cb = Cr = 512,
// in the sequence Cb Y Cr Y Cb Y Cr Y Cb Y Cr Y; as the JSON list of their 16 bytes.
std::string v210_grey_fill() {
  const uint32_t y = 614, c = 512;
  const uint32_t words[4] = {c | y << 10 | c << 20, y | c << 10 | y << 20, c | y << 10 | c << 20, y | c << 10 | y << 20};
  std::string out = "[";
  for (uint32_t word : words)
    for (int i = 0; i < 4; ++i) out += (out.size() > 1 ? ", " : "") + std::to_string((word >> (8 * i)) & 0xFF);
  return out + "]";
}

// 64 x 36 frames at 25 fps unless the group says otherwise; times keep the groups apart.
const std::vector<group>& script_groups() {
  static const std::string small = R"("width": 64, "height": 36, "fps": 3, )";
  static const std::vector<group> groups = {
      {"good red", small + R"("pixel_format": 1, "bytes_per_pixel": 4)", "[200, 40, 40, 255]", 0, 20, 0xC82828},
      {"UYVY", small + R"("pixel_format": 6, "bytes_per_pixel": 2)", "[16, 128]", 100, 5, 0},
      {"BGRA_32F", small + R"("pixel_format": 7, "bytes_per_pixel": 16)", "[0, 0, 128, 63, 0, 0, 128, 63, 0, 0, 128, 63, 0, 0, 128, 63]", 110, 5, 0},
      {"RGB8U at 2 bytes", small + R"("pixel_format": 1, "bytes_per_pixel": 2)", "[40, 200]", 120, 5, 0},
      {"wider than the GPU", R"("width": 16385, "height": 1, "fps": 3, "pixel_format": 1, "bytes_per_pixel": 4)",
       "[40, 200, 40, 255]", 130, 5, 0},
      {"V210 grey", small + R"("pixel_format": 5, "bytes_per_pixel": 4, "color_space": 1)", v210_grey_fill(), 150, 20,
       0xA0A0A0},
      // Refused by the frame link, so the road hears nothing for 200 ms and its clean-up keeps only the
      // last frame: after a shown group, so no refused frame it would have counted is among those.
      {"V210 short", R"("width": 48, "height": 2, "fps": 3, "pixel_format": 5, "bytes_per_pixel": 4)",
       v210_grey_fill(), 170, 5, 0, 252},
      {"good green", small + R"("pixel_format": 1, "bytes_per_pixel": 4)", "[40, 200, 40, 255]", 200, 20, 0x28C828},
      {"rate NaN", R"("width": 64, "height": 36, "fps": 9, "fps_value": NaN, "pixel_format": 1, "bytes_per_pixel": 4)",
       "[40, 40, 200, 255]", 300, 15, 0x2828C8},
      {"rate negative", R"("width": 64, "height": 36, "fps": 9, "fps_value": -25.0, "pixel_format": 1, "bytes_per_pixel": 4)",
       "[200, 200, 40, 255]", 400, 15, 0xC8C828},
      {"rate infinite", R"("width": 64, "height": 36, "fps": 9, "fps_value": Infinity, "pixel_format": 1, "bytes_per_pixel": 4)",
       "[40, 200, 200, 255]", 500, 15, 0x28C8C8},
      {"rate 1e300", R"("width": 64, "height": 36, "fps": 9, "fps_value": 1e300, "pixel_format": 1, "bytes_per_pixel": 4)",
       "[200, 40, 200, 255]", 600, 15, 0xC828C8},
      {"rate fps_max", R"("width": 64, "height": 36, "fps": 10, "pixel_format": 1, "bytes_per_pixel": 4)",
       "[120, 120, 120, 255]", 700, 15, 0x787878},
  };
  return groups;
}

std::string script_json() {
  std::string out = "[";
  for (const group& g : script_groups()) {
    if (out.size() > 1) out += ",";
    out += R"({"header": {)" + g.header + R"(}, "fill": )" + g.fill + R"(, "time": )" + std::to_string(g.time) +
           R"(, "count": )" + std::to_string(g.count) + R"(, "interval_ms": 40)";
    if (g.payload_bytes >= 0) out += R"(, "payload_bytes": )" + std::to_string(g.payload_bytes);
    out += "}";
  }
  return out + "]";
}

const group* group_of(double time) {
  const group* found = nullptr;
  for (const group& g : script_groups())
    if (time >= g.time && time < g.time + g.count) found = &g;
  return found;
}

struct sample {
  double time;  // of the last processed frame
  double stream_fps;
  uint32_t centre;
};

TEST(main_view_malformed_traffic, frames_the_road_cannot_show_are_dropped_and_logged_once_good_ones_show) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  const std::string stream = kavo::test::unique_name("kd_malformed");
  kd::test::temporary_home home(kd::test::road_config(stream));
  kavo::test::temp_dir folder;
  const std::string script_path = folder.path() + "/script.json";
  std::ofstream(script_path) << script_json();
  kavo::test::log_capture log;

  std::atomic<bool> peer_done{false};
  int peer_status = -1;
  std::string peer_output;
  std::thread peer_thread([&] {
    kavo::test::running_peer peer(peer_script,
                                  "script ipc://" + std::string(kavo::network::zmq_utils::id_to_ipc(stream.c_str())) +
                                      " " + script_path);
    peer_status = peer.finish();
    peer_output = peer.output;
    peer_done.store(true);
  });

  std::vector<sample> samples;
  int32_t dropped = 0;
  uint64_t short_parts = 0;
  main_view_app app;
  // Refused frames that reached the display thread. Under load the road's clean-up after a pause of the
  // peer may give queued frames back before they are taken; those were never refused.
  std::atomic<int32_t> refused_taken{0};
  // Frames lost before the road looked at them: under load a full queue (or, for good frames, the
  // upload ring) drops some, and counts them with the refused ones.
  std::atomic<int32_t> refused_received{0}, good_received{0}, good_uploaded{0};
  // Per group, the frames the road took off the queue: under heavy load all of a refused group's few
  // frames can be lost on the way, and a kind the road never saw is not logged.
  std::vector<std::atomic<int32_t>> taken_of_group(script_groups().size());
  app.main_view().road_observer = [&](kd::MainView::road_point point, const kavo::network::image_header& h) {
    const group* g = group_of(h.time);
    if (g == nullptr) return;
    if (g->shown_rgb == 0) {
      if (point == kd::MainView::road_point::received) refused_received.fetch_add(1);
      if (point == kd::MainView::road_point::dequeued) {
        refused_taken.fetch_add(1);
        taken_of_group[static_cast<size_t>(g - script_groups().data())].fetch_add(1);
      }
    } else if (point == kd::MainView::road_point::received) {
      good_received.fetch_add(1);
    } else if (point == kd::MainView::road_point::uploaded) {
      good_uploaded.fetch_add(1);
    }
  };
  app.on_draw = [&](main_view_app& a) {
    const kd::MainView& view = a.main_view();
    if (view.processing.last_header.width == 0) return;
    const kd::test::window_pixels shot = kd::test::read_main_window();
    if (shot.rgb.empty()) return;
    samples.push_back({view.processing.last_header.time, view.stream.stream_fps.load(),
                       shot.at(shot.width / 2, shot.height / 2)});
    dropped = view.counts.dropped_frames.load();
    if (view.connection.client)
      short_parts = view.connection.client->refused_frames(kavo::network::frame_refusal::parts);
  };
  const std::string stopped = kd::test::run_steps(
      app, {{"peer done", [&](main_view_app&) { return peer_done.load(); }}, kd::test::pause_for(std::chrono::milliseconds(500))},
      std::chrono::seconds(90));
  peer_thread.join();
  EXPECT_EQ(stopped, "");
  ASSERT_EQ(peer_status, 0) << peer_output;

  // Only shown groups reach the display processing, and the window shows their colours in turn; between
  // the good groups it keeps the last good picture. The window shows the last present, which under load
  // can be some UI frames behind the newest processed frame (frames taken in one UI frame, draws that
  // find no drawable): so a sample may show the colour of an earlier shown group than its frame's, never
  // a colour no shown group has once a picture showed, and never an older group's after a newer one.
  std::vector<bool> seen(script_groups().size(), false);
  int latest_shown = -1;  // the group whose colour the window showed last
  for (const sample& s : samples) {
    const group* g = group_of(s.time);
    ASSERT_NE(g, nullptr) << "time " << s.time;
    EXPECT_NE(g->shown_rgb, 0u) << g->name << " reached the display processing";
    if (g->time >= 300) {
      EXPECT_EQ(s.stream_fps, 24.0) << g->name;
    }
    int showing = -1;
    for (size_t i = 0; i < script_groups().size(); ++i) {
      const group& candidate = script_groups()[i];
      if (candidate.shown_rgb != 0 && candidate.time <= s.time &&
          kd::test::channel_distance(s.centre, candidate.shown_rgb) <= 2)
        showing = static_cast<int>(i);
    }
    if (showing < 0) {
      // Before the first picture reached the window it still shows the start screen.
      EXPECT_LT(latest_shown, 0) << "a colour of no shown group, 0x" << std::hex << s.centre << std::dec << ", with "
                                 << g->name << " at time " << s.time;
      continue;
    }
    EXPECT_GE(showing, latest_shown) << "the window went back to " << script_groups()[static_cast<size_t>(showing)].name
                                     << " with " << g->name << " at time " << s.time;
    latest_shown = std::max(latest_shown, showing);
    seen[static_cast<size_t>(showing)] = true;
  }
  for (size_t i = 0; i < seen.size(); ++i) {
    if (script_groups()[i].shown_rgb != 0) {
      EXPECT_TRUE(seen[i]) << script_groups()[i].name << " never showed";
    }
  }
  // The refused groups in order, with the line each logs once when the road sees any of its frames.
  const std::pair<size_t, const char*> refusals[] = {{1, "the format is not shown (YCbCr 4:2:2 8bit UYVY"},
                                                     {2, "the format is not shown (RGB 4:4:4 32bit"},
                                                     {3, "8-bit frames carry 3 or 4 bytes per pixel"},
                                                     {4, "larger than the GPU's textures"}};
  size_t kinds_seen = 0;
  for (const auto& [index, kind] : refusals) {
    const bool reached = taken_of_group[index].load() > 0;
    kinds_seen += reached ? 1 : 0;
    EXPECT_EQ(log.count(kind), reached ? 1u : 0u) << kind << "\n" << log.text();
  }
  EXPECT_GE(dropped, refused_taken.load()) << "each frame the road refused counted";
  const int32_t lost_on_the_way =
      (refused_received.load() - refused_taken.load()) + (good_received.load() - good_uploaded.load());
  EXPECT_LE(dropped - refused_taken.load(), lost_on_the_way) << "only refused frames and lost ones counted as dropped";
  EXPECT_GE(kinds_seen, 1u) << "no refused kind reached the road";
  // The short V210 frames never reach the road: the frame link refuses them, by their parts' sizes.
  EXPECT_EQ(short_parts, 5u);
  EXPECT_TRUE(log.contains("a payload part of 252 bytes where the header announces 256")) << log.text();
  EXPECT_EQ(log.count("Frame not shown"), kinds_seen) << "V210 is not among the formats the road refuses\n"
                                                     << log.text();
  EXPECT_EQ(log.count("is not usable, counting 24 fps"), 1u) << log.text();
}

}  // namespace
