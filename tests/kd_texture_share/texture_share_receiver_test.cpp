// The texture-sharing receiver over the GPU stub: connects that fail and why, the log of a reconnect,
// frame times over the receiver's life, textures laid out blue first, drops when the uploader is full,
// and no delivery for a connection that ended.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "KavoDisplayCommon/texture_share/texture_share_receiver.h"
#include "tests/kd_texture_share/receiver_rig.h"
#include "tests/support/log_capture.h"

namespace kd_texture_share_tests {

using kavo::network::pixel_format;
using kavo::system::texture;

TEST(texture_share_receiver, a_connect_that_cannot_succeed_logs_one_error_and_leaves_it_disconnected) {
  struct row {
    const char* what;
    bool uploader;
    bool description;
    bool server_stopped;
    const char* error;
  };
  // Each row takes away one thing a connect needs and keeps the other two, so the logged error can
  // have only that cause.
  const row rows[] = {
      {"no description", true, false, false, "no server description given"},
      {"the GPU system not running", false, true, false, "the GPU system is not running"},
      {"a server that went", true, true, true, "is not valid after creation"},
  };
  for (const row& r : rows) {
    receiver_rig rig;
    if (r.uploader) {
      ASSERT_TRUE(rig.start_uploader());
    }
    const kd::TextureShareDesc desc = rig.serve("Gone soon");
    ASSERT_NE(desc, nullptr);
    // Stopped after its description was handed out, so connect gets a description that is not null
    // but names a server that no longer runs.
    if (r.server_stopped) rig.servers.back()->stop();
    rig.install_callback();
    kavo::test::log_capture log;
    EXPECT_FALSE(rig.receiver->connect(r.description ? desc : nullptr)) << r.what;
    EXPECT_FALSE(rig.receiver->connected.load()) << r.what;
    EXPECT_FALSE(rig.receiver->has_new_frame()) << r.what;
    EXPECT_TRUE(log.contains(r.error)) << r.what << "\n" << log.text();
    // Counts the lines logged by connect other than its "connecting" announcement. A failure must
    // leave exactly one: a second error, or a "connected" line after the error, would make it two.
    size_t errors = 0;
    for (const auto& line : log.lines()) errors += line.find("TextureShareReceiver::connect") != std::string::npos &&
                                                   line.find("connecting") == std::string::npos;
    EXPECT_EQ(errors, 1u) << r.what << "\n" << log.text();
  }
}

TEST(texture_share_receiver, a_connect_while_connected_disconnects_first_and_the_count_of_frames_goes_on) {
  receiver_rig rig;
  ASSERT_TRUE(rig.start_uploader());
  const kd::TextureShareDesc first = rig.serve("First");
  const kd::TextureShareDesc second = rig.serve("Second");
  rig.install_callback();
  ASSERT_TRUE(rig.receiver->connect(first));
  // The frame number runs on over both servers: First publishes 1 to 3 and Second 4 and 5, so no
  // two frames of the test share a number.
  uint32_t k = 1;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(rig.publish_and_wait(0, k++, 8, 4, texture::BGRA8));
  // The handler has taken the frames; their uploads end on the uploader's thread. A frame of the first
  // connection still uploading when the second is made is rightly dropped, so the count waits for them.
  ASSERT_TRUE(kavo::test::wait_until([&] { return rig.delivered() == 3; }));

  // Capturing starts after the first connection, so the receiver's three lines below all belong to
  // the reconnect: the old connection ends before the new one is announced and made.
  kavo::test::log_capture log;
  ASSERT_TRUE(rig.receiver->connect(second));
  std::vector<std::string> lines;
  for (const auto& line : log.lines())
    if (line.find("TextureShareReceiver") != std::string::npos) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u) << log.text();
  EXPECT_NE(lines[0].find("TextureShareReceiver::disconnect: disconnected"), std::string::npos) << log.text();
  EXPECT_NE(lines[1].find("connecting to 'Second' of '"), std::string::npos) << log.text();
  EXPECT_NE(lines[2].find("connected to 'Second'"), std::string::npos) << log.text();

  for (int i = 0; i < 2; ++i) ASSERT_TRUE(rig.publish_and_wait(1, k++, 8, 4, texture::BGRA8));
  ASSERT_TRUE(kavo::test::wait_until([&] { return rig.delivered() == 5; }));
  std::lock_guard lock(rig.mutex);
  // Times 0 to 2 come from the first server and 3 and 4 from the second. A counter that started
  // again on connect would give the fourth frame time 0 instead of 3.
  for (size_t i = 0; i < rig.frames.size(); ++i) EXPECT_EQ(rig.frames[i].header.time, static_cast<double>(i)) << i;
}

TEST(texture_share_receiver, textures_hold_each_surface_format_blue_first_and_headers_name_the_mapped_format) {
  struct row {
    const char* what;
    uint32_t surface_format;
    uint32_t texture_format;
    pixel_format header_format;
  };
  // Blue first is reached in two ways. The 8-bit formats keep their bytes and change the label:
  // BGRA8 bytes B, G, R, A read as RGBA8 give blue in the first channel, and RGBA8 bytes read as
  // BGRA8 do the same. RGBA32F keeps its label and has its red and blue floats exchanged.
  const row rows[] = {
      {"BGRA8 as RGBA8 over its bytes", texture::BGRA8, texture::RGBA8, pixel_format::BGR8U},
      {"RGB10A2 words as they are", texture::RGB10A2, texture::RGB10A2, pixel_format::BGRA_2_10_10_10},
      {"RGBA32F with red and blue exchanged", texture::RGBA32F, texture::RGBA32F, pixel_format::RGBA32},
      {"RGBA8 as BGRA8 over its bytes", texture::RGBA8, texture::BGRA8, pixel_format::RGB8U},
  };
  for (const row& r : rows) {
    receiver_rig rig;
    ASSERT_TRUE(rig.start_uploader());
    const kd::TextureShareDesc desc = rig.serve("Formats");
    rig.install_callback();
    ASSERT_TRUE(rig.receiver->connect(desc));
    ASSERT_TRUE(rig.publish_and_wait(0, 7, 16, 8, r.surface_format)) << r.what;
    ASSERT_TRUE(kavo::test::wait_until([&] { return rig.delivered() == 1; })) << r.what;
    std::lock_guard lock(rig.mutex);
    const delivered_frame& frame = rig.frames[0];
    EXPECT_EQ(frame.header.width, 16u) << r.what;
    EXPECT_EQ(frame.header.height, 8u) << r.what;
    EXPECT_EQ(frame.header.pixel_format, r.header_format) << r.what;
    EXPECT_EQ(frame.header.signal_format, r.header_format) << r.what;
    EXPECT_EQ(rig.texture_format(frame.texture), r.texture_format) << r.what;
    auto published = kavo::test::texture_share::frame_bytes(7, 16, 8, r.surface_format);
    // Only the float format has its bytes changed on the way, so the other rows must match the
    // published frame byte for byte.
    if (r.surface_format == texture::RGBA32F) published = kavo::test::texture_share::swapped_float_texels(published);
    EXPECT_EQ(rig.texture_bytes(frame.texture), published) << r.what;
  }
}

TEST(texture_share_receiver, a_surface_format_without_a_texture_layout_is_said_once_and_not_shown) {
  receiver_rig rig;
  ASSERT_TRUE(rig.start_uploader());
  const kd::TextureShareDesc desc = rig.serve("Unshown");
  rig.install_callback();
  ASSERT_TRUE(rig.receiver->connect(desc));
  kavo::test::log_capture log;
  // 8 by 8 texels of two bytes each, the size of an R16 frame.
  const std::vector<uint8_t> pixels(64 * 2);
  for (int i = 0; i < 3; ++i) {
    const double before = rig.receiver->frame_counter.load();
    ASSERT_TRUE(rig.servers[0]->publish(pixels.data(), 8, 8, texture::R16));
    // A frame that is not shown leaves nothing to wait for, so a short pause gives the receiver
    // time to take it and log it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // An unshown frame must not use up a frame time, or the times of the shown ones would have
    // gaps.
    EXPECT_EQ(rig.receiver->frame_counter.load(), before);
  }
  EXPECT_EQ(log.count("frames of surface format 5 are not shown"), 1u) << log.text();
  EXPECT_EQ(rig.delivered(), 0u);
}

TEST(texture_share_receiver, with_every_upload_slot_busy_a_frame_is_dropped_logged_and_counted) {
  // The flag holds uploads back until let_uploads_run, so each frame taken keeps its upload slot
  // busy.
  receiver_rig rig(true);
  ASSERT_TRUE(rig.start_uploader());
  const kd::TextureShareDesc desc = rig.serve("Busy");
  rig.install_callback();
  ASSERT_TRUE(rig.receiver->connect(desc));
  kavo::test::log_capture log;
  const uint32_t slots = kavo::system::texture_uploader::slot_count;
  // The first frames fill every slot and the last two find none free. The wait succeeds for those
  // two as well: the receiver still takes a frame it has to drop, so a full uploader does not
  // stall it.
  for (uint32_t k = 1; k <= slots + 2; ++k) ASSERT_TRUE(rig.publish_and_wait(0, k, 4, 4, texture::BGRA8)) << k;
  EXPECT_EQ(rig.receiver->frames_dropped(), 2u);
  EXPECT_TRUE(log.contains("frame dropped, every upload slot is busy")) << log.text();
  rig.let_uploads_run();
  // Exactly as many deliveries as slots: the two dropped frames are not kept back and sent later.
  ASSERT_TRUE(kavo::test::wait_until([&] { return rig.delivered() == slots; }));
}

TEST(texture_share_receiver, frames_still_uploading_when_their_connection_ends_are_never_delivered) {
  receiver_rig rig(true);
  ASSERT_TRUE(rig.start_uploader());
  const kd::TextureShareDesc desc = rig.serve("Closing");
  rig.install_callback();
  ASSERT_TRUE(rig.receiver->connect(desc));
  ASSERT_TRUE(rig.publish_and_wait(0, 1, 4, 4, texture::BGRA8));
  // The one frame is still held in the uploader here, so its upload finishes only after the
  // connection has ended.
  rig.receiver->disconnect();
  rig.let_uploads_run();
  // Waits until the held upload has really been written. Without this, a count of zero could
  // merely mean that the upload had not run yet.
  ASSERT_TRUE(kavo::test::wait_until([&] { return rig.gpu.writes.load() == 1; }));
  // A delivery that must not happen cannot be waited for, so this leaves time for a wrong one to
  // arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(rig.delivered(), 0u) << "a closed source delivers nothing after its close";
}

}  // namespace kd_texture_share_tests
