// A server's entry while it changes: a poller's listing running beside a server that rewrites its entry
// (a new surface for every frame) always finds it, and a listing that found an old file unlocked never
// removes the file that replaced it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "platform/texture_share/entry_file.h"
#include "platform/texture_share/server_directory.h"
#include "platform/texture_share/server_listing.h"
#include "platform/texture_share/texture_share_server.h"
#include "tests/platform_texture_share/private_directory.h"
#include "tests/platform_texture_share/test_frames.h"

namespace texture_share_entry_lifecycle_tests {

namespace ts = kavo::platform::texture_share;
using kavo::system::texture;

TEST(texture_share_entry_lifecycle, a_pollers_listing_beside_a_server_rewriting_its_entry_always_finds_it) {
  kavo::test::texture_share::private_directory directory;
  auto server = ts::create_server("Rewriting");
  ASSERT_NE(server, nullptr);
  std::atomic<bool> done{false};
  std::thread publisher([&] {
    for (uint32_t frame = 1; frame <= 300; ++frame) {
      const int width = frame % 2 == 0 ? 8 : 4;
      const auto bytes = kavo::test::texture_share::frame_bytes(frame, width, 4, texture::BGRA8);
      server->publish(bytes.data(), width, 4, texture::BGRA8);
    }
    done = true;
  });
  int listings = 0;
  int missed = 0;
  auto known = ts::list_servers();
  while (!done.load()) {
    ++listings;
    auto listed = ts::list_servers(known);
    if (listed.size() != 1) ++missed;
    if (!listed.empty()) known = std::move(listed);
  }
  publisher.join();
  EXPECT_EQ(missed, 0) << "of " << listings << " listings";
  ASSERT_EQ(ts::list_servers().size(), 1u);
}

TEST(texture_share_entry_lifecycle, a_stale_reading_never_removes_the_file_that_replaced_it) {
  kavo::test::texture_share::private_directory directory;
  auto control = ts::create_server("Folder");  // makes the folder
  const ts::server_directory folder = ts::open_server_directory(false);
  ASSERT_TRUE(folder.fd.valid());
  const std::string id = "00000000000000000000000000000001";
  const std::string name = id + ".entry";
  const std::string text = "kavo-texshare-entry 1\nname=n\napplication=a\nid=" + id + "\nsurface=\npid=1\ncreated=1\n";
  std::ofstream(directory.file(name)) << text;
  const ts::entry_reading old_reading = ts::read_entry(folder.fd.get(), name);
  ASSERT_EQ(old_reading.status, ts::entry_status::stale);

  // A new file, locked, renamed over the name between the reading and the removal.
  const std::string temp = directory.file(".replacement.tmp");
  std::ofstream(temp) << text;
  const int lock = open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  ASSERT_EQ(rename(temp.c_str(), directory.file(name).c_str()), 0);

  ts::remove_stale_entry(folder.fd.get(), name, old_reading);
  EXPECT_EQ(access(directory.file(name).c_str(), F_OK), 0) << "the replacement stays";
  EXPECT_EQ(ts::read_entry(folder.fd.get(), name).status, ts::entry_status::live);
  close(lock);
}

}  // namespace texture_share_entry_lifecycle_tests
