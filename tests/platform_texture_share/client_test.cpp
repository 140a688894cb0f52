// The client's side: each frame once and whole, through size changes, and a prompt stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/texture_share/server_listing.h"
#include "platform/texture_share/texture_share_client.h"
#include "platform/texture_share/texture_share_server.h"
#include "tests/platform_texture_share/private_directory.h"
#include "tests/platform_texture_share/test_frames.h"
#include "tests/support/wait_until.h"

namespace texture_share_client_tests {

namespace ts = kavo::platform::texture_share;
using kavo::system::texture;

// Collects what a client delivers, so that the tests can compare it with what a server published.
// The test thread publishes, the client calls the handler on a thread of its own, and the test
// waits on the call counter before it goes on. Images and the freshness flag are shared under the
// mutex, while the counter is atomic so it can be polled without the lock. Each test works in its
// own private directory, where its server is the only one listed.
struct received {
  std::mutex mutex;
  std::vector<ts::frame_image> images;
  std::atomic<int> calls{0};
  bool fresh_after_take = false;

  // The handler keeps a pointer to this object, so it must outlive the client; the tests declare
  // it first and it is destroyed last.
  ts::client::new_frame_handler handler() {
    return [this](ts::client& source) {
      ts::frame_image image;
      const bool taken = source.new_frame_image(image);
      std::lock_guard lock(mutex);
      if (taken) images.push_back(std::move(image));
      fresh_after_take = fresh_after_take || source.has_new_frame();
      // Counted last, so whoever sees the count reach n finds the nth call's image already stored.
      // Calls that took no image count too.
      ++calls;
    };
  }
};

TEST(texture_share_client, receives_each_frame_it_keeps_up_with_once_and_whole_across_sizes_and_formats) {
  kavo::test::texture_share::private_directory directory;
  auto server = ts::create_server("Frames");
  ASSERT_NE(server, nullptr);
  received got;
  auto client = ts::client::create(ts::list_servers().at(0), got.handler());
  ASSERT_TRUE(client->valid()) << "a server without a frame yet is one to wait for";
  struct step {
    int width, height;
    uint32_t format;
  };
  // Covers an unchanged size, a new size, a new format alone and a return to the first size. From
  // BGRA8 to RGB10A2 at 32x16 the byte count stays 2048, so only the format tells the two apart.
  const step steps[] = {{64, 32, texture::BGRA8}, {64, 32, texture::BGRA8},   {32, 16, texture::BGRA8},
                        {32, 16, texture::RGB10A2}, {8, 8, texture::RGBA32F}, {64, 32, texture::BGRA8}};
  uint32_t frame = 1;
  for (const step& s : steps) {
    const auto bytes = kavo::test::texture_share::frame_bytes(frame, s.width, s.height, s.format);
    ASSERT_TRUE(server->publish(bytes.data(), s.width, s.height, s.format));
    // Waiting here before the next publish keeps the client from falling behind and missing a
    // frame.
    ASSERT_TRUE(kavo::test::wait_until([&] { return got.calls.load() == static_cast<int>(frame); })) << frame;
    ++frame;
  }
  // Leaves time for a repeated call to show up before the count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The client's thread is still running, so the images are read under the lock.
  std::lock_guard lock(got.mutex);
  ASSERT_EQ(got.images.size(), std::size(steps)) << "one call for each frame, none for a frame seen before";
  for (size_t i = 0; i < got.images.size(); ++i) {
    const ts::frame_image& image = got.images[i];
    const step& s = steps[i];
    EXPECT_EQ(image.width, s.width) << i;
    EXPECT_EQ(image.height, s.height) << i;
    EXPECT_EQ(image.pixel_format, s.format) << i;
    // Frames were numbered from 1, so image 0 must hold the bytes of frame 1.
    EXPECT_EQ(image.bytes, kavo::test::texture_share::frame_bytes(static_cast<uint32_t>(i + 1), s.width, s.height,
                                                                  s.format))
        << i;
  }
  EXPECT_FALSE(got.fresh_after_take) << "a taken frame is no longer new";
  EXPECT_FALSE(client->has_new_frame());
}

TEST(texture_share_client, stop_ends_the_thread_promptly_and_no_handler_runs_after_it) {
  kavo::test::texture_share::private_directory directory;
  auto server = ts::create_server("Stop");
  ASSERT_NE(server, nullptr);
  received got;
  auto client = ts::client::create(ts::list_servers().at(0), got.handler());
  ASSERT_TRUE(client->valid());
  const auto started = std::chrono::steady_clock::now();
  client->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
  const auto bytes = kavo::test::texture_share::frame_bytes(1, 4, 4, texture::BGRA8);
  // Publishing still succeeds with the client stopped; the pause after it would let a late handler
  // call show.
  ASSERT_TRUE(server->publish(bytes.data(), 4, 4, texture::BGRA8));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(got.calls.load(), 0);
}

TEST(texture_share_client, a_missing_description_or_a_server_that_stopped_gives_an_invalid_client) {
  kavo::test::texture_share::private_directory directory;
  // Even without a description, create returns an object that can be asked whether it is valid.
  EXPECT_FALSE(ts::client::create(nullptr, {})->valid());
  auto server = ts::create_server("Gone");
  ASSERT_NE(server, nullptr);
  // Taken while the server still runs, so the client is given a description that has gone out of
  // date.
  const auto description = ts::list_servers().at(0);
  server->stop();
  EXPECT_FALSE(ts::client::create(description, {})->valid());
}

TEST(texture_share_client, a_server_that_stops_while_watched_ends_its_frames_and_the_client_stays_usable) {
  kavo::test::texture_share::private_directory directory;
  auto server = ts::create_server("Stops");
  ASSERT_NE(server, nullptr);
  received got;
  auto client = ts::client::create(ts::list_servers().at(0), got.handler());
  ASSERT_TRUE(client->valid());
  const auto bytes = kavo::test::texture_share::frame_bytes(1, 4, 4, texture::BGRA8);
  ASSERT_TRUE(server->publish(bytes.data(), 4, 4, texture::BGRA8));
  ASSERT_TRUE(kavo::test::wait_until([&] { return got.calls.load() == 1; }));
  // Destroys the server while the client is watching; the count must then stay at 1.
  server.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(got.calls.load(), 1);
  // Stopping must still return once the server is gone.
  client->stop();
}

}  // namespace texture_share_client_tests
