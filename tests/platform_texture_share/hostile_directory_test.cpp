// A server directory with things in it that no server of ours wrote: entries that break the format,
// files that are not entries, another user's entries, a surface whose header claims more than the
// object holds, and a writer that shrinks its surface under a reader. Each is skipped or gives an
// invalid client, and nothing crashes (these run under the address sanitizer too).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/texture_share/entry_text.h"
#include "platform/texture_share/server_listing.h"
#include "platform/texture_share/texture_share_client.h"
#include "platform/texture_share/texture_share_server.h"
#include "system/surfaces/shared_surface.h"
#include "tests/platform_texture_share/private_directory.h"
#include "tests/platform_texture_share/test_frames.h"
#include "tests/support/log_capture.h"
#include "tests/support/prerequisite.h"
#include "tests/support/wait_until.h"

namespace texture_share_hostile_tests {

namespace ts = kavo::platform::texture_share;
using kavo::system::texture;

// Surfaces live in one machine-wide namespace: the id carries the process, so tests running side by
// side never plant the same surface name.
std::string process_planted_id() {
  char id[33];
  std::snprintf(id, sizeof id, "%08x0123456789abcdef01234567", static_cast<unsigned>(getpid()));
  return id;
}
const std::string planted_id = process_planted_id();

std::string entry_text(const std::string& name, const std::string& surface, const std::string& id = planted_id) {
  return "kavo-texshare-entry 1\nname=" + name + "\napplication=planted\nid=" + id + "\nsurface=" + surface +
         "\npid=1\ncreated=1\n";
}

// A file planted in the server directory and held locked, as a live server holds its entry, so that a
// listing reads it instead of clearing it away as a dead server's.
class planted_entry {
 public:
  planted_entry(const std::string& path, const std::string& text) : path_(path) {
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), 0600);
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~planted_entry() {
    if (fd_ >= 0) close(fd_);
    unlink(path_.c_str());
  }
  planted_entry(const planted_entry&) = delete;
  planted_entry& operator=(const planted_entry&) = delete;
  bool exists() const { return access(path_.c_str(), F_OK) == 0; }

 private:
  std::string path_;
  int fd_ = -1;
};

// The directory's entry of `server` as a description a client takes.
std::shared_ptr<const ts::server_description> planted_description(const kavo::test::texture_share::private_directory& d,
                                                                  const std::string& surface) {
  auto description = std::make_shared<ts::server_description>();
  description->name = "planted";
  description->uuid = planted_id;
  description->surface = surface;
  description->directory = d.servers();
  description->entry_file = planted_id + ".entry";
  return description;
}

TEST(texture_share_hostile_directory, entries_that_break_the_format_are_skipped_and_left_alone) {
  kavo::test::texture_share::private_directory directory;
  auto control = ts::create_server("Control");  // also makes the folder
  ASSERT_NE(control, nullptr);
  struct row {
    const char* what;
    std::string text;
  };
  const std::string valid = entry_text("Fine", "");
  const row rows[] = {
      {"a name that is not UTF-8", entry_text("bad \xc3\x28 name", "")},
      {"an overlong UTF-8 encoding", entry_text("slash \xc0\xaf", "")},
      {"a name of 257 bytes", entry_text(std::string(257, 'n'), "")},
      {"an application name of 300 bytes",
       "kavo-texshare-entry 1\nname=x\napplication=" + std::string(300, 'a') + "\nid=" + planted_id +
           "\nsurface=\npid=1\ncreated=1\n"},
      {"a surface name with '/'", entry_text("Slash", "/kavo-texshare-a/../../b")},
      {"a surface name outside the servers' names", entry_text("Other", "/some_other_object")},
      {"a surface name with a space", entry_text("Space", "/kavo-texshare-a b")},
      // Cut at its NUL, the name would pass as a server's surface.
      {"a surface name with a NUL byte", entry_text("Nul", std::string("/kavo-texshare-a") + '\0' + "/../../b")},
      {"another format version", "kavo-texshare-entry 2" + valid.substr(valid.find('\n'))},
      {"a line more", valid + "extra=1\n"},
      {"no final line break", valid.substr(0, valid.size() - 1)},
      {"lines out of order", "kavo-texshare-entry 1\napplication=a\nname=n\nid=" + planted_id +
                                 "\nsurface=\npid=1\ncreated=1\n"},
      {"an id that is not the file's", entry_text("Elsewhere", "", "ffffffffffffffffffffffffffffffff")},
      {"a pid that is no number", valid.substr(0, valid.find("pid=")) + "pid=12x\ncreated=1\n"},
      {"a file beyond an entry's size", valid + std::string(ts::max_entry_bytes, '#')},
      {"an empty file", ""},
      {"binary bytes", std::string("\0\x01\x02\xff", 4)},
  };
  for (const row& r : rows) {
    planted_entry planted(directory.file(planted_id + ".entry"), r.text);
    const auto listed = ts::list_servers();
    ASSERT_EQ(listed.size(), 1u) << r.what;
    EXPECT_EQ(listed[0]->name, "Control") << r.what;
    EXPECT_TRUE(planted.exists()) << r.what << ": held by someone, so not ours to remove";
    EXPECT_FALSE(ts::client::create(planted_description(directory, ""), {})->valid()) << r.what;
  }
}

TEST(texture_share_hostile_directory, things_under_an_entrys_name_that_are_not_files_are_skipped) {
  kavo::test::texture_share::private_directory directory;
  auto control = ts::create_server("Control");
  ASSERT_NE(control, nullptr);
  const std::string path = directory.file(planted_id + ".entry");
  struct row {
    const char* what;
    bool (*plant)(const std::string& path);
  };
  const row rows[] = {
      // A FIFO would stall a reader that opened it blocking.
      {"a FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; }},
      {"a folder", [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0; }},
      {"a symbolic link to an entry elsewhere", [](const std::string& p) {
         std::ofstream(p + ".target") << entry_text("Linked", "");
         return symlink((p + ".target").c_str(), p.c_str()) == 0;
       }},
  };
  for (const row& r : rows) {
    ASSERT_TRUE(r.plant(path)) << r.what;
    const auto listed = ts::list_servers();
    ASSERT_EQ(listed.size(), 1u) << r.what;
    EXPECT_EQ(listed[0]->name, "Control") << r.what;
    EXPECT_FALSE(ts::client::create(planted_description(directory, ""), {})->valid()) << r.what;
    rmdir(path.c_str());
    unlink(path.c_str());
    unlink((path + ".target").c_str());
  }
}

TEST(texture_share_hostile_directory, a_surface_whose_header_claims_more_than_its_one_page_gives_an_invalid_client) {
  kavo::test::texture_share::private_directory directory;
  auto control = ts::create_server("Control");
  ASSERT_NE(control, nullptr);
  const std::string surface = "/kavo-texshare-" + planted_id + "-1";
  const int fd = shm_open(surface.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 4096), 0);
  kavo::system::shared_surface_header header{};
  std::memcpy(header.magic, kavo::system::shared_surface_magic, sizeof header.magic);
  header.version = kavo::system::shared_surface_version;
  header.header_bytes = 64;
  header.width = 4096;
  header.height = 4096;
  header.pixel_format = texture::RGBA8;
  header.row_bytes = 4096 * 4;
  header.pixel_bytes = uint64_t{4096} * 4096 * 4;
  header.sequence = 2;
  ASSERT_EQ(pwrite(fd, &header, sizeof header, 0), static_cast<ssize_t>(sizeof header));
  close(fd);
  planted_entry planted(directory.file(planted_id + ".entry"), entry_text("Claims", surface));

  kavo::test::log_capture log;
  const auto listed = ts::list_servers();
  ASSERT_EQ(listed.size(), 2u) << "the entry itself is sound";
  ASSERT_EQ(listed[0]->name, "Claims") << "made first, by its creation stamp";
  EXPECT_EQ(listed[0]->surface, surface);
  auto client = ts::client::create(listed[0], [](ts::client&) { ADD_FAILURE() << "no frame to deliver"; });
  EXPECT_FALSE(client->valid());
  EXPECT_TRUE(log.contains("not a valid surface")) << log.text();
  shm_unlink(surface.c_str());
}

TEST(texture_share_hostile_directory, a_writer_that_shrinks_its_surface_under_a_reader_costs_frames_not_the_process) {
  kavo::test::texture_share::private_directory directory;
  auto control = ts::create_server("Control");
  ASSERT_NE(control, nullptr);
  const std::string surface_name = "/kavo-texshare-" + planted_id + "-1";
  // This test is the writer: it can shrink the object behind the reader's back.
  kavo::system::shared_surface* surface =
      kavo::system::create_shared_surface(surface_name.c_str(), 64, 64, texture::RGBA8);
  ASSERT_NE(surface, nullptr);
  planted_entry planted(directory.file(planted_id + ".entry"), entry_text("Shrinking", surface_name));
  std::atomic<int> handled{0};
  auto client = ts::client::create(planted_description(directory, surface_name), [&](ts::client& c) {
    ts::frame_image image;
    if (c.new_frame_image(image)) ++handled;
  });
  ASSERT_TRUE(client->valid());
  const auto frame = kavo::test::texture_share::frame_bytes(1, 64, 64, texture::RGBA8);
  ASSERT_TRUE(kavo::system::write_shared_surface(surface, frame.data(), frame.size()));
  ASSERT_TRUE(kavo::test::wait_until([&] { return handled.load() == 1; }));

  kavo::test::log_capture log;
  const int fd = shm_open(surface_name.c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  // The header's page stays, the pixels go; the sequence number moves as if a new image were there.
  ASSERT_EQ(ftruncate(fd, 4096), 0);
  std::atomic_ref<uint64_t>(surface->header->sequence).store(4);
  ASSERT_TRUE(kavo::test::wait_until([&] { return log.contains("shrank or went"); })) << log.text();
  // Then the whole object, header included.
  ASSERT_EQ(ftruncate(fd, 0), 0);
  close(fd);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(handled.load(), 1) << "no image of a shrunk surface is delivered";
  EXPECT_EQ(client->frames_received(), 1u);
  client->stop();
  // The mapping's pages beyond the object are gone: unmap without touching them.
  kavo::system::close_shared_surface(surface);
}

TEST(texture_share_hostile_directory, entries_and_folders_of_another_user_are_ignored_and_kept) {
  KAVO_REQUIRE_PREREQUISITE(geteuid() == 0, "root (to plant files of another user)", "run the tests as root");
  constexpr uid_t other_user = 65534;
  {
    kavo::test::texture_share::private_directory directory;
    auto control = ts::create_server("Control");
    ASSERT_NE(control, nullptr);
    // Unlocked, so a listing would remove it as a dead server's entry if it took it for ours.
    const std::string path = directory.file(planted_id + ".entry");
    std::ofstream(path) << entry_text("Theirs", "");
    ASSERT_EQ(chown(path.c_str(), other_user, other_user), 0);
    const auto listed = ts::list_servers();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]->name, "Control");
    EXPECT_EQ(access(path.c_str(), F_OK), 0) << "another user's entry stays";
    EXPECT_FALSE(ts::client::create(planted_description(directory, ""), {})->valid());
  }
  {
    kavo::test::texture_share::private_directory directory;
    ASSERT_EQ(mkdir(directory.servers().c_str(), 0700), 0);
    ASSERT_EQ(chown(directory.servers().c_str(), other_user, other_user), 0);
    kavo::test::log_capture log;
    EXPECT_EQ(ts::create_server("Test"), nullptr);
    EXPECT_TRUE(log.contains("owned by another user")) << log.text();
  }
  {
    // A surface of another user named by one of our entries: neither read nor removed.
    kavo::test::texture_share::private_directory directory;
    auto control = ts::create_server("Control");
    const std::string surface_name = "/kavo-texshare-" + planted_id + "-2";
    kavo::system::shared_surface* surface =
        kavo::system::create_shared_surface(surface_name.c_str(), 4, 4, texture::RGBA8);
    ASSERT_NE(surface, nullptr);
    const std::string shm_path = "/dev/shm" + surface_name;
    ASSERT_EQ(chown(shm_path.c_str(), other_user, other_user), 0);
    {
      planted_entry planted(directory.file(planted_id + ".entry"), entry_text("Foreign surface", surface_name));
      EXPECT_FALSE(ts::client::create(planted_description(directory, surface_name), {})->valid());
    }
    // The same entry left unlocked, as a dead server's: the entry goes, the other user's surface stays.
    std::ofstream(directory.file(planted_id + ".entry")) << entry_text("Foreign surface", surface_name);
    EXPECT_EQ(ts::list_servers().size(), 1u);
    EXPECT_EQ(access(shm_path.c_str(), F_OK), 0);
    kavo::system::close_shared_surface(surface);
  }
}

TEST(texture_share_hostile_directory, a_dead_servers_entry_and_surface_go_at_the_next_listing_and_abandoned_temporaries_after_a_minute) {
  kavo::test::texture_share::private_directory directory;
  auto control = ts::create_server("Control");
  ASSERT_NE(control, nullptr);
  const std::string surface_name = "/kavo-texshare-" + planted_id + "-1";
  kavo::system::shared_surface* surface =
      kavo::system::create_shared_surface(surface_name.c_str(), 4, 4, texture::RGBA8);
  ASSERT_NE(surface, nullptr);
  surface->owner = false;  // the listing removes it, not this test
  const std::string entry = directory.file(planted_id + ".entry");
  std::ofstream(entry) << entry_text("Dead", surface_name);
  chmod(entry.c_str(), 0600);
  const std::string old_temp = directory.file("." + planted_id + ".1.0.tmp");
  const std::string new_temp = directory.file("." + planted_id + ".1.1.tmp");
  std::ofstream(old_temp) << "half";
  std::ofstream(new_temp) << "half";
  const timespec long_ago[2] = {{1, 0}, {1, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, old_temp.c_str(), long_ago, 0), 0);

  const auto listed = ts::list_servers();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]->name, "Control");
  EXPECT_EQ(access(entry.c_str(), F_OK), -1) << "nobody holds the entry's lock: its server is gone";
  EXPECT_EQ(shm_open(surface_name.c_str(), O_RDONLY, 0), -1) << "and its surface with it";
  EXPECT_EQ(access(old_temp.c_str(), F_OK), -1);
  EXPECT_EQ(access(new_temp.c_str(), F_OK), 0) << "a server may still be writing it";
  kavo::system::close_shared_surface(surface);
}

}  // namespace texture_share_hostile_tests
