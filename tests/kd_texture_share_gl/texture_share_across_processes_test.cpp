// The texture-sharing input against a publisher in another process (helpers of
// tests/platform_texture_share), on a started GPU system: the finder's list, frames that reach
// textures whole and in order in each served format, size changes that never mix two frames, and a
// killed publisher whose entries and surfaces are gone at the next poll.
#include <gtest/gtest.h>

#include <dirent.h>
#include <epoxy/gl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "KavoDisplayCommon/texture_share/texture_share_finder.h"
#include "KavoDisplayCommon/texture_share/texture_share_receiver.h"
#include "platform/texture_share/server_listing.h"
#include "system/backends/gl_pixel_formats.h"
#include "system/harness/frame_harness.h"
#include "system/resources/resource_system.h"
#include "tests/platform_texture_share/private_directory.h"
#include "tests/platform_texture_share/test_frames.h"
#include "tests/support/child_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "tests/system_start/started_system.h"

namespace kd_texture_share_gl_tests {

namespace tf = kavo::test::texture_share;
using kavo::network::pixel_format;
using kavo::system::texture;

// One poll of the finder and some slack; only a hang fails it.
constexpr auto one_poll = std::chrono::milliseconds(2500);

// A delivered frame as the callback saw it. The texture handle has to be released by the test,
// either in the test body or in TearDown.
struct received_frame {
  kavo::network::image_header header;
  texture texture_handle;
};

// What a texture holds, read on the main context in its own format (the bytes as they were uploaded).
std::vector<uint8_t> read_texture(texture t, kavo::system::texture_desc& desc) {
  // Fills the caller's desc first, since the buffer size and the GL format below both depend on
  // it. A 64x32 texture of four-byte texels needs 64 * 32 * 4 = 8192 bytes.
  kavo::system::resource_system::ptr->get_texture_desc(t, desc);
  const kavo::system::gl_pixel_format* gl = kavo::system::gl_pixel_format_for(desc.pixel_format);
  std::vector<uint8_t> bytes(static_cast<size_t>(desc.width) * desc.height *
                             kavo::system::texture_pixelformat_bytesize(desc.pixel_format));
  // A format with no GL counterpart gives an empty result, which no comparison with a published
  // frame can match.
  if (gl == nullptr) return {};
  glGetTextureImage(kavo::system::resource_system::ptr->get_texture_handle(t), 0, gl->format, gl->type,
                    static_cast<GLsizei>(bytes.size()), bytes.data());
  return bytes;
}

// Shared-memory objects whose names begin with `prefix` (without the leading '/').
std::vector<std::string> surfaces_named(const std::string& prefix) {
  std::vector<std::string> found;
  // Linux shows POSIX shared-memory objects as files in this directory. If it cannot be opened,
  // the result is empty, the same as when nothing matches.
  if (DIR* shm = opendir("/dev/shm")) {
    while (const dirent* item = readdir(shm)) {
      const std::string name = item->d_name;
      if (name.rfind(prefix, 0) == 0) found.push_back(name);
    }
    closedir(shm);
  }
  return found;
}

// Runs the publisher as a child process and the finder and receiver in this one. The callback
// collects delivered frames under the mutex; a test starts the publisher, connects by name, waits
// for a number of frames and then reads their textures back.
class texture_share_across_processes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gpu.start({})) << "no GL 4.5 context: needs headless EGL (Mesa llvmpipe)";
    ASSERT_TRUE(kavo::system::run_harness_frame(gpu.harness));  // the uploader starts in the first frame
    // The publisher's application name is the name it is started under.
    ASSERT_EQ(symlink(KAVO_TEXTURE_SHARE_PUBLISHER, publisher_path.c_str()), 0);
    // Deliveries do not come from the test's own flow, so each access to frames while the receiver
    // is connected needs the mutex.
    receiver.set_frame_callback([this](const kavo::network::image_header& header, texture t) {
      std::lock_guard lock(mutex);
      received_frame frame;
      frame.header.copy_from(header);
      frame.texture_handle = t;
      frames.push_back(std::move(frame));
    });
  }
  void TearDown() override {
    // Disconnecting comes first: the loop below releases the textures without the mutex, which is
    // only sound once no callback can add a frame.
    receiver.disconnect();
    finder.release();
    publisher.stop();
    // What a killed publisher left behind (its surfaces live machine-wide) goes with a listing.
    kavo::platform::texture_share::list_servers();
    for (const auto& frame : frames) kavo::system::resource_system::ptr->release(frame.texture_handle);
    frames.clear();
    kavo::system::run_harness_frames(gpu.harness, 4);
  }

  // Starts both servers in one child with the given options after their names. XDG_RUNTIME_DIR
  // points the child at the fixture's private directory, so that it and the finder here meet in
  // the same place. It returns true only once the child has printed "serving".
  bool start_publisher(std::vector<std::string> options) {
    std::vector<std::string> argv{publisher_path, "--name", "Test A", "--name", "Test B"};
    argv.insert(argv.end(), options.begin(), options.end());
    if (!publisher.start({argv, {{"XDG_RUNTIME_DIR", directory.runtime_dir()}}})) return false;
    return kavo::test::wait_until([&] { return publisher.output().find("serving") != std::string::npos; });
  }

  // Looks for the server by name instead of trusting index 0. The finder's thread may change the
  // list between the count and the getter, hence the null check on each description. False means
  // that the two servers did not appear in time, that none was called Test A, or that the connect
  // failed.
  bool connect_to_test_a() {
    if (!kavo::test::wait_until([&] { return finder.get_server_count() == 2; }, one_poll)) return false;
    for (unsigned i = 0; i < finder.get_server_count(); ++i) {
      const kd::TextureShareDesc desc = finder.get_server_desc(i);
      if (desc != nullptr && desc->name == "Test A") return receiver.connect(desc);
    }
    return false;
  }

  // Takes the mutex itself, so calling it, or receive(), with the mutex already held would
  // deadlock.
  size_t received() {
    std::lock_guard lock(mutex);
    return frames.size();
  }

  // Waits for `count` frames, then stops taking more.
  bool receive(size_t count) {
    // More than count frames may have arrived by the time the receiver is disconnected, so callers
    // go through frames.size() and not through count.
    const bool arrived = kavo::test::wait_until([&] { return received() >= count; });
    receiver.disconnect();
    return arrived;
  }

  kavo::test::log_capture log;
  tf::private_directory directory;
  kavo::test::started_system gpu;
  kavo::test::temp_dir bin;
  // Built from bin, so it has to be declared after it. The link's name, pub, is what appears in
  // "Test A (pub)".
  std::string publisher_path = bin.file("pub");
  kavo::test::background_child publisher;
  kd::TextureShareFinder finder;
  kd::TextureShareReceiver receiver;
  // Members are destroyed in reverse order, so frames and this mutex go before the receiver whose
  // callback uses them; the disconnect in TearDown must come before that.
  std::mutex mutex;
  std::vector<received_frame> frames;
};

TEST_F(texture_share_across_processes, the_finder_lists_both_servers_of_the_publisher_in_creation_order_within_one_poll) {
  ASSERT_TRUE(start_publisher({"--period-ms", "20"})) << publisher.output();
  ASSERT_TRUE(finder.init());
  ASSERT_TRUE(kavo::test::wait_until([&] { return finder.get_server_count() == 2; }, one_poll));
  EXPECT_EQ(finder.get_server_name(0), "Test A (pub)");
  EXPECT_EQ(finder.get_server_name(1), "Test B (pub)");
}

TEST_F(texture_share_across_processes, frames_of_each_served_format_reach_textures_whole_in_order_with_times_counting_from_zero) {
  struct row {
    uint32_t surface_format;
    pixel_format header_format;
  };
  const row rows[] = {{texture::BGRA8, pixel_format::BGR8U},
                      {texture::RGB10A2, pixel_format::BGRA_2_10_10_10},
                      {texture::RGBA32F, pixel_format::RGBA32}};
  ASSERT_TRUE(finder.init());
  for (const row& r : rows) {
    SCOPED_TRACE("surface format " + std::to_string(r.surface_format));
    ASSERT_TRUE(start_publisher({"--format", std::to_string(r.surface_format), "--sizes", "64x32", "--period-ms", "10"}))
        << publisher.output();
    ASSERT_TRUE(connect_to_test_a()) << log.text();
    ASSERT_TRUE(receive(8)) << log.text();
    publisher.stop();
    // The next row's publisher is found as its own once this one's entries are gone.
    ASSERT_TRUE(kavo::test::wait_until([&] { return finder.get_server_count() == 0; }, one_poll));
    std::lock_guard lock(mutex);
    // One receiver serves all the rows and its frame count carries on across connections, so only
    // the first row starts at 0. If that row ended with time 8, the next would start at 9 or
    // later, and times are therefore checked relative to the row's first frame.
    const double first_time = frames[0].header.time;
    uint32_t last_frame = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      const received_frame& frame = frames[i];
      EXPECT_EQ(frame.header.time, first_time + static_cast<double>(i)) << i;
      EXPECT_EQ(frame.header.width, 64u);
      EXPECT_EQ(frame.header.height, 32u);
      EXPECT_EQ(frame.header.pixel_format, r.header_format);
      kavo::system::texture_desc desc;
      const std::vector<uint8_t> bytes = read_texture(frame.texture_handle, desc);
      // The frame's number is read back from its texels, so order and content are judged by what
      // was really uploaded. Numbers may skip, since a published frame can be missed, but must
      // rise: 1, 2, 5 passes, while 1, 2, 2 fails.
      const uint32_t k = tf::frame_in_texture(bytes, desc.pixel_format);
      EXPECT_GT(k, last_frame) << "frames arrive in order, each once";
      last_frame = k;
      // The whole expected frame is rebuilt from that number, so a frame with parts of two others
      // fails even if its number reads well.
      auto expected = tf::frame_bytes(k, 64, 32, r.surface_format);
      if (r.surface_format == texture::RGBA32F) expected = tf::swapped_float_texels(expected);
      EXPECT_TRUE(bytes == expected) << "frame " << k << " at " << i;
      kavo::system::resource_system::ptr->release(frame.texture_handle);
    }
    if (&r == &rows[0]) {
      EXPECT_EQ(first_time, 0.0) << "the receiver's first frame";
    }
    // The textures were released in the loop, so the list is emptied to keep TearDown from
    // releasing them a second time.
    frames.clear();
    kavo::system::run_harness_frames(gpu.harness, 4);
  }
}

TEST_F(texture_share_across_processes, a_size_change_mid_stream_never_delivers_a_mixed_frame) {
  ASSERT_TRUE(finder.init());
  // The publisher changes size after every second frame, so a surface is replaced many times while
  // the receiver is reading.
  ASSERT_TRUE(start_publisher({"--sizes", "64x32,48x16", "--size-every", "2", "--period-ms", "8"}))
      << publisher.output();
  ASSERT_TRUE(connect_to_test_a());
  ASSERT_TRUE(receive(16)) << log.text();
  std::lock_guard lock(mutex);
  int sizes_seen[2] = {0, 0};
  for (size_t i = 0; i < frames.size(); ++i) {
    const received_frame& frame = frames[i];
    kavo::system::texture_desc desc;
    const std::vector<uint8_t> bytes = read_texture(frame.texture_handle, desc);
    EXPECT_EQ(desc.width, static_cast<int32_t>(frame.header.width)) << i;
    EXPECT_EQ(desc.height, static_cast<int32_t>(frame.header.height)) << i;
    const uint32_t k = tf::frame_in_texture(bytes, desc.pixel_format);
    // Frames count from 1 and sizes change in pairs: frames 1 and 2 give 0 and are 64 wide, 3 and
    // 4 give 1 and are 48 wide, and 5 gives 2 % 2 = 0 and is wide again.
    const bool wide = ((k - 1) / 2) % 2 == 0;
    ++sizes_seen[wide ? 0 : 1];
    EXPECT_EQ(desc.width, wide ? 64 : 48) << "frame " << k;
    EXPECT_TRUE(bytes == tf::frame_bytes(k, desc.width, desc.height, texture::BGRA8)) << "frame " << k;
  }
  // Both sizes must have turned up, otherwise the stream never crossed a change and the checks
  // above prove nothing.
  EXPECT_GT(sizes_seen[0], 0);
  EXPECT_GT(sizes_seen[1], 0);
}

TEST_F(texture_share_across_processes, a_killed_publishers_entries_are_gone_at_the_next_poll_and_its_restart_finds_no_stale_surface) {
  ASSERT_TRUE(finder.init());
  ASSERT_TRUE(start_publisher({"--period-ms", "10"})) << publisher.output();
  ASSERT_TRUE(connect_to_test_a());
  ASSERT_TRUE(kavo::test::wait_until([&] { return received() >= 2; }));
  // The ids are noted while the publisher lives, because its entries are the only place to learn
  // them. The surfaces are checked to exist now, so that finding none later means they were
  // removed.
  std::vector<std::string> old_ids;
  for (const auto& found : kavo::platform::texture_share::list_servers()) old_ids.push_back(found->uuid);
  ASSERT_EQ(old_ids.size(), 2u);
  for (const auto& id : old_ids) EXPECT_FALSE(surfaces_named("kavo-texshare-" + id).empty());

  // SIGKILL cannot be caught, so the publisher gets no chance to clean up: whatever disappears
  // afterwards was removed from this side.
  ASSERT_EQ(kill(publisher.pid(), SIGKILL), 0);
  ASSERT_TRUE(publisher.wait_for_exit(std::chrono::seconds(5)));
  ASSERT_TRUE(kavo::test::wait_until([&] { return finder.get_server_count() == 0; }, one_poll));
  for (const auto& id : old_ids) {
    EXPECT_EQ(access(directory.file(id + ".entry").c_str(), F_OK), -1) << id;
    EXPECT_TRUE(surfaces_named("kavo-texshare-" + id).empty()) << id;
  }

  ASSERT_TRUE(start_publisher({"--period-ms", "10"})) << publisher.output();
  // Frames of the killed publisher are still in the list, so new arrivals are counted from here.
  const size_t before = received();
  ASSERT_TRUE(connect_to_test_a());
  for (unsigned i = 0; i < finder.get_server_count(); ++i) {
    const kd::TextureShareDesc desc = finder.get_server_desc(i);
    // The restarted servers have the same names as before but must have new ids; a repeated id
    // would mean a stale entry had been listed.
    for (const auto& id : old_ids) EXPECT_NE(desc->uuid, id);
  }
  ASSERT_TRUE(kavo::test::wait_until([&] { return received() >= before + 2; })) << log.text();
  receiver.disconnect();
  std::lock_guard lock(mutex);
  kavo::system::texture_desc desc;
  // At least two frames came after the restart, so the last one belongs to the new publisher.
  // Started without size or format options, it is expected to send 64x32 BGRA8.
  const std::vector<uint8_t> bytes = read_texture(frames.back().texture_handle, desc);
  const uint32_t k = tf::frame_in_texture(bytes, desc.pixel_format);
  EXPECT_TRUE(bytes == tf::frame_bytes(k, 64, 32, texture::BGRA8)) << "the restarted publisher's frame " << k;
}

}  // namespace kd_texture_share_gl_tests
