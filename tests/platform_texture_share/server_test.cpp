// The server's side of texture sharing: what it announces and where, who may read it, the order of the
// list, and what it refuses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/texture_share/entry_text.h"
#include "platform/texture_share/server_listing.h"
#include "platform/texture_share/texture_share_server.h"
#include "tests/platform_texture_share/private_directory.h"
#include "tests/platform_texture_share/test_frames.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace texture_share_server_tests {

namespace ts = kavo::platform::texture_share;
using kavo::system::texture;

// Gives just the permission bits: a directory whose st_mode is 040700 comes back as 0700. A path
// that cannot be examined gives 0, which matches none of the modes the tests expect, so a missing
// file fails the comparison.
mode_t mode_of(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Opens without O_CREAT, so the question itself cannot bring the surface into being. An open that
// fails for any reason counts as absent.
bool surface_exists(const std::string& name) {
  const int fd = shm_open(name.c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  close(fd);
  return true;
}

TEST(texture_share_server, is_listed_with_its_texts_and_a_surface_only_its_user_can_read_until_it_stops) {
  kavo::test::texture_share::private_directory directory;
  auto server = ts::create_server("Test A");
  ASSERT_NE(server, nullptr);
  const auto frame = kavo::test::texture_share::frame_bytes(1, 8, 4, texture::BGRA8);
  // The frame has to go out before the listing, since the entry names no surface until one has
  // been published.
  ASSERT_TRUE(server->publish(frame.data(), 8, 4, texture::BGRA8));

  const auto listed = ts::list_servers();
  ASSERT_EQ(listed.size(), 1u);
  // Taken while the server runs and used again after stop(), when a new listing no longer tells
  // which entry file and surface to look for.
  const ts::server_description& found = *listed[0];
  EXPECT_EQ(found.name, "Test A");
  EXPECT_EQ(found.app_name, program_invocation_short_name) << "the publishing process's name";
  EXPECT_TRUE(ts::is_valid_server_id(found.uuid));
  EXPECT_EQ(found.pid, getpid());
  EXPECT_TRUE(ts::is_valid_server_surface_name(found.surface)) << found.surface;
  EXPECT_EQ(found.directory, directory.servers());

  EXPECT_EQ(mode_of(directory.servers()), 0700u);
  EXPECT_EQ(mode_of(directory.file(found.entry_file)), 0600u);
  // Linux shows POSIX shared memory objects as files under /dev/shm. The surface name brings its
  // own leading slash, so plain joining gives the path.
  EXPECT_EQ(mode_of("/dev/shm" + found.surface), 0600u);

  server->stop();
  EXPECT_TRUE(ts::list_servers().empty());
  EXPECT_EQ(access(directory.file(found.entry_file).c_str(), F_OK), -1) << "the entry goes with the server";
  EXPECT_FALSE(surface_exists(found.surface)) << "and so does its surface";
  EXPECT_FALSE(server->publish(frame.data(), 8, 4, texture::BGRA8)) << "a stopped server publishes nothing";
}

TEST(texture_share_server, servers_are_listed_in_the_order_they_were_made_whatever_their_names) {
  kavo::test::texture_share::private_directory directory;
  std::vector<std::unique_ptr<ts::server>> servers;
  // The vector keeps all four servers alive through the listing. Sorting by name would give Alpha,
  // Alpha, Bravo, Charlie, and merging equal names would give three, so either mistake shows.
  for (const char* name : {"Charlie", "Alpha", "Bravo", "Alpha"}) servers.push_back(ts::create_server(name));
  std::vector<std::string> names;
  for (const auto& found : ts::list_servers()) names.push_back(found->name);
  EXPECT_EQ(names, (std::vector<std::string>{"Charlie", "Alpha", "Bravo", "Alpha"}));
}

TEST(texture_share_server, a_new_size_or_format_makes_a_new_surface_named_in_the_entry_and_removes_the_old) {
  kavo::test::texture_share::private_directory directory;
  auto server = ts::create_server("Sizes");
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(ts::list_servers().at(0)->surface, "") << "no surface before the first frame";
  struct step {
    int width, height;
    uint32_t format;
    bool new_surface;
  };
  // The first row counts as new because the remembered name starts empty. The fourth changes only
  // the format: BGRA8 and RGB10A2 both take 4 bytes a texel, so 32x16 is 2048 bytes either way,
  // and a server comparing byte counts alone would wrongly keep the surface.
  const step steps[] = {{64, 32, texture::BGRA8, true},    {64, 32, texture::BGRA8, false},
                        {32, 16, texture::BGRA8, true},    {32, 16, texture::RGB10A2, true},
                        {32, 16, texture::RGBA32F, true},  {32, 16, texture::RGBA32F, false}};
  std::string surface;
  uint32_t frame = 1;
  for (const step& s : steps) {
    const auto bytes = kavo::test::texture_share::frame_bytes(frame++, s.width, s.height, s.format);
    ASSERT_TRUE(server->publish(bytes.data(), s.width, s.height, s.format));
    const std::string now = ts::list_servers().at(0)->surface;
    EXPECT_EQ(now != surface, s.new_surface) << s.width << "x" << s.height << " format " << s.format;
    // The first step has no earlier surface to look for, and an unchanged one must still exist, so
    // only a replaced name is checked for removal.
    if (!surface.empty() && now != surface) {
      EXPECT_FALSE(surface_exists(surface)) << "old surface " << surface;
    }
    surface = now;
  }
}

TEST(texture_share_server, names_an_entry_cannot_hold_and_frames_that_cannot_be_shared_are_refused) {
  kavo::test::texture_share::private_directory directory;
  kavo::test::log_capture log;
  struct row {
    const char* what;
    std::string name;
    bool made;
  };
  // The length limit counts bytes: 256 pass and 257 do not. In UTF-8 the byte E9 opens a
  // three-byte sequence, so at the end of a name it is incomplete, while the last row holds a
  // complete two-byte and a complete three-byte character.
  const row rows[] = {
      {"empty", "", false},
      {"257 bytes", std::string(257, 'a'), false},
      {"not UTF-8", "caf\xe9", false},
      {"a line break", "Test\nA", false},
      {"a control character", "Test\tA", false},
      {"256 bytes", std::string(256, 'a'), true},
      {"UTF-8 beyond ASCII", "Caf\xc3\xa9 \xe5\x90\x8d", true},
  };
  // A server made here is a temporary that is destroyed at the end of its own check, so the rows
  // do not pile up servers.
  for (const row& r : rows) EXPECT_EQ(ts::create_server(r.name) != nullptr, r.made) << r.what;

  auto server = ts::create_server("Frames");
  ASSERT_NE(server, nullptr);
  // publish() takes no length, so the buffer must cover what a call claims. These 65536 bytes
  // exceed the 64 of a 4x4 BGRA8 frame and the 16385 of the wide R8 one, so a call that was
  // wrongly accepted would still read inside it.
  const std::vector<uint8_t> bytes(64 * 64 * 16);
  EXPECT_FALSE(server->publish(nullptr, 4, 4, texture::BGRA8));
  EXPECT_FALSE(server->publish(bytes.data(), 0, 4, texture::BGRA8));
  EXPECT_FALSE(server->publish(bytes.data(), 4, 4, 0)) << "no format";
  EXPECT_FALSE(server->publish(bytes.data(), 4, 4, 40)) << "a depth format has no bytes to share";
  EXPECT_FALSE(server->publish(bytes.data(), 16385, 1, texture::R8)) << "wider than any surface";
  EXPECT_TRUE(log.contains("texture_share::server::publish")) << log.text();
}

TEST(texture_share_server, without_a_runtime_folder_servers_live_in_a_folder_of_the_users_own_in_the_temporary_folder) {
  kavo::test::texture_share::private_directory directory;
  kavo::test::temp_dir temp;
  // The fixture saved the earlier value in its constructor and puts it back at the end, so
  // removing the variable here does not reach later tests.
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", temp.path().c_str(), 1);
  auto server = ts::create_server("Fallback");
  unsetenv("TMPDIR");
  ASSERT_NE(server, nullptr);
  // The user's number is part of the name because the temporary folder is shared between users:
  // user 1000 gets kavo-texshare-1000.
  const std::string folder = temp.path() + "/kavo-texshare-" + std::to_string(geteuid());
  EXPECT_EQ(mode_of(folder), 0700u);
  // A listing finds the folder from the environment at the time of its call, not through the live
  // server, so TMPDIR must name the same place again.
  setenv("TMPDIR", temp.path().c_str(), 1);
  const auto listed = ts::list_servers();
  unsetenv("TMPDIR");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]->directory, folder);
}

TEST(texture_share_server, a_folder_others_could_write_or_that_is_a_link_is_refused_by_servers_and_listings) {
  struct row {
    const char* what;
    void (*plant)(const std::string& folder, const std::string& elsewhere);
  };
  // Each function puts one unacceptable thing at the path where the servers' folder would be. The
  // lambdas capture nothing, which is what lets them convert to the plain function pointer in the
  // row.
  const row rows[] = {
      {"writable by others", [](const std::string& folder, const std::string&) {
         mkdir(folder.c_str(), 0700);
         // mkdir's mode is cut by the umask: with 022, asking for 0777 would give 0755. The
         // separate chmod sets the write bits whatever the umask is.
         chmod(folder.c_str(), 0777);
       }},
      {"writable by the group", [](const std::string& folder, const std::string&) {
         mkdir(folder.c_str(), 0700);
         chmod(folder.c_str(), 0770);
       }},
      {"a symbolic link to a folder of ours", [](const std::string& folder, const std::string& elsewhere) {
         symlink(elsewhere.c_str(), folder.c_str());
       }},
      {"a file", [](const std::string& folder, const std::string&) {
         close(open(folder.c_str(), O_CREAT | O_WRONLY, 0600));
       }},
  };
  for (const row& r : rows) {
    // Fresh folders for each row, so what one row planted is gone before the next one plants at
    // its own path.
    kavo::test::texture_share::private_directory directory;
    kavo::test::temp_dir elsewhere;
    {
      // A server of the real folder the link leads to: a listing through the link must not find it.
      setenv("XDG_RUNTIME_DIR", elsewhere.path().c_str(), 1);
      // Made while the variable points at the other folder, and held to the end of the block, so
      // there is a live server behind the link when the listing runs.
      auto hidden = ts::create_server("Hidden");
      setenv("XDG_RUNTIME_DIR", directory.runtime_dir().c_str(), 1);
      // Planting comes before the first create_server() for this directory, which would otherwise
      // make a proper folder there and leave mkdir and symlink with a path already taken.
      r.plant(directory.servers(), elsewhere.path() + "/kavo-texshare");
      // Begun after the hidden server is made, so the message looked for below comes from the
      // refused calls and not from the setup.
      kavo::test::log_capture log;
      EXPECT_EQ(ts::create_server("Test"), nullptr) << r.what;
      EXPECT_TRUE(ts::list_servers().empty()) << r.what;
      EXPECT_TRUE(log.contains("refused")) << r.what << "\n" << log.text();
    }
  }
}

}  // namespace texture_share_server_tests
