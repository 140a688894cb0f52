// Shared-memory surfaces between processes: images another process writes reach the paired texture
// whole (never half of one image and half of the next), a published texture reaches a process that
// opens the surface by name, and a header that does not describe its mapping is refused.
#include <gtest/gtest.h>

#include <epoxy/gl.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "system/surfaces/shared_surface.h"
#include "system/resources/resource_system.h"
#include "tests/support/log_capture.h"
#include "tests/system_gl/gl_resource_services.h"

// The far side of a surface is played by a second process or by a second mapping of the same
// memory, so images cross only through the named shared memory, with a sequence number that tells
// when one has landed. spawn_helper starts a program that lies beside the test binary, and
// wait_for turns its end into an exit code, which is the helper's verdict. texture_words reads the
// GL side back for comparison. Where a test picks the name itself, the process id is part of it,
// so that simultaneous runs do not meet on one surface.
extern char** environ;

namespace {
using namespace kavo::system;

// Cuts the running binary's path after its last slash, so /out/bin/tests gives
// /out/bin/kavo_test_surface_writer. readlink writes no terminator, so the length it returns sets
// the end. If it fails the path is empty, rfind gives npos, npos + 1 wraps to 0, and the bare
// helper name is left.
std::string helper_path() {
  char self[PATH_MAX] = {};
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, length > 0 ? static_cast<size_t>(length) : 0);
  return path.substr(0, path.rfind('/') + 1) + "kavo_test_surface_writer";
}

pid_t spawn_helper(const std::vector<std::string>& arguments) {
  const std::string program = helper_path();
  // The pointers borrow the strings' storage, which stays alive until posix_spawn has returned.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return child;
}

// The child's exit code, -1 when it did not exit normally (or within the bound that catches a hang).
int wait_for(pid_t child, bool* exited_now = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t done = waitpid(child, &status, exited_now != nullptr ? WNOHANG : 0);
    if (done == child) {
      if (exited_now != nullptr) *exited_now = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // A poll that finds the child still running returns 0, the same as a clean exit, so the caller
    // must go by the flag and not by this value.
    if (exited_now != nullptr) return 0;
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return -1;
}

std::vector<uint32_t> texture_words(uint32_t name, size_t count) {
  // The fill value stays visible when GL refuses the read, as it does if `count` words are too few
  // for the whole image.
  std::vector<uint32_t> words(count, 0xEEEEEEEEu);
  glGetTextureImage(name, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(count * 4), words.data());
  return words;
}

TEST(shared_surface, images_written_by_another_process_reach_the_texture_whole_after_a_refresh) {
  kavo::test::gl_resource_services services;
  ASSERT_TRUE(services.start());
  constexpr int width = 512;
  constexpr int height = 256;
  constexpr int frames = 3000;
  const std::string name = "/kavo_surface_test_" + std::to_string(getpid());
  shared_surface* surface = create_shared_surface(name.c_str(), width, height, texture::RGBA8);
  ASSERT_NE(surface, nullptr);
  texture_desc desc;
  desc.width = width;
  desc.height = height;
  desc.iosurface = surface;
  const texture t = services.resources->new_texture(desc);
  ASSERT_TRUE(services.resources->is_valid(t));
  EXPECT_FALSE(services.resources->refresh_texture_from_surface(t)) << "nothing written yet";

  const pid_t writer = spawn_helper({"write", name, std::to_string(frames)});
  ASSERT_GT(writer, 0);
  int refreshes = 0;
  uint32_t last = 0;
  bool exited = false;
  int exit_code = 0;
  // The poll comes before the refresh, so the round that sees the exit still looks for a last
  // image. The tear check relies on the helper filling an image with one repeated word that never
  // falls from one image to the next; images may be skipped in between, so the order is checked
  // but not the step.
  while (!exited) {
    exit_code = wait_for(writer, &exited);
    if (!services.resources->refresh_texture_from_surface(t)) continue;
    ++refreshes;
    const std::vector<uint32_t> words = texture_words(services.resources->get_texture_handle(t), width * height);
    const uint32_t first = words.front();
    for (size_t i = 0; i < words.size(); ++i) {
      if (words[i] != first) {
        FAIL() << "torn image: word " << i << " is " << words[i] << ", word 0 is " << first;
      }
    }
    EXPECT_GE(first, last) << "images arrive in order";
    last = first;
  }
  EXPECT_EQ(exit_code, 0);
  // The result is ignored because the loop may already have taken the last image; the texture then
  // holds it anyway.
  services.resources->refresh_texture_from_surface(t);
  EXPECT_EQ(texture_words(services.resources->get_texture_handle(t), width * height).back(), uint32_t(frames));
  EXPECT_GT(refreshes, 0);
  // An image moves the sequence on by two, so 3000 images end at 6000.
  EXPECT_EQ(shared_surface_sequence(surface), uint64_t(2 * frames));
  services.resources->release(t);
  close_shared_surface(surface);  // a wrapped surface stays the caller's
}

TEST(shared_surface, a_published_texture_lands_a_frame_later_in_a_process_that_opens_its_surface_by_name) {
  kavo::test::gl_resource_services services;
  texture t;
  std::vector<uint64_t> sequence_after_publish;
  frame_harness_desc desc;
  // `t` is captured by reference and still empty here; the texture is made after start and before
  // the frame that uses it.
  desc.draw = [&](uint64_t frame) {
    if (frame != 2) return;
    const uint8_t colour[4] = {0x12, 0x34, 0x56, 0x78};
    glClearTexImage(services.resources->get_texture_handle(t), 0, GL_RGBA, GL_UNSIGNED_BYTE, colour);
    texture_desc made;
    ASSERT_TRUE(services.resources->get_texture_desc(t, made));
    ASSERT_TRUE(services.resources->publish_texture_to_surface(t));
    // The read-back is on its way: nothing waited for it here.
    sequence_after_publish.push_back(shared_surface_sequence(made.iosurface));
  };
  ASSERT_TRUE(services.start(std::move(desc)));
  texture_desc surface_desc;
  surface_desc.width = 64;
  surface_desc.height = 32;
  surface_desc.create_iosurface = true;
  t = services.resources->new_texture(surface_desc);
  ASSERT_TRUE(services.resources->is_valid(t));
  texture_desc made;
  ASSERT_TRUE(services.resources->get_texture_desc(t, made));
  ASSERT_NE(made.iosurface, nullptr);
  const std::string name = made.iosurface->name;
  const uint64_t sequence_before = shared_surface_sequence(made.iosurface);

  ASSERT_TRUE(run_harness_frames(services.harness, 2));
  // An assertion that fails inside the callback returns only from the callback, so a publish that
  // went wrong shows here as an empty list.
  ASSERT_EQ(sequence_after_publish, std::vector<uint64_t>{sequence_before});
  ASSERT_TRUE(run_harness_frames(services.harness, 3));  // the frame's completion lands the image
  EXPECT_EQ(shared_surface_sequence(made.iosurface), sequence_before + 2) << "one image landed, once";
  // The colour bytes 12 34 56 78, read as a little-endian word, are 78563412.
  EXPECT_EQ(wait_for(spawn_helper({"expect", name, "78563412"})), 0);
  EXPECT_EQ(wait_for(spawn_helper({"expect", name, "00000000"})), 6) << "the helper does tell a wrong image";
  EXPECT_FALSE(services.resources->refresh_texture_from_surface(t)) << "its own image is not news";

  services.resources->release(t);
  EXPECT_EQ(open_shared_surface(name.c_str()), nullptr) << "an owned surface goes with its texture";
}

TEST(shared_surface, names_and_headers_that_do_not_describe_a_surface_are_refused) {
  kavo::test::log_capture log;
  for (const char* name : {"", "no_slash", "/", "/a/b", "/../x", "/with space"}) {
    EXPECT_FALSE(is_valid_shared_surface_name(name)) << name;
  }
  EXPECT_TRUE(is_valid_shared_surface_name("/kavo_surface-1.0"));
  EXPECT_EQ(open_shared_surface("/a/b"), nullptr);

  const std::string name = "/kavo_surface_bad_" + std::to_string(getpid());
  shared_surface* surface = create_shared_surface(name.c_str(), 16, 16, texture::RGBA8);
  ASSERT_NE(surface, nullptr);
  struct corruption {
    const char* what;
    void (*apply)(shared_surface_header&);
  };
  const corruption corruptions[] = {
      {"magic", [](shared_surface_header& h) { h.magic[0] = 'X'; }},
      {"version", [](shared_surface_header& h) { h.version = 2; }},
      {"width past the mapping", [](shared_surface_header& h) { h.width = 4096; }},
      {"row bytes", [](shared_surface_header& h) { h.row_bytes = 1; }},
      {"format", [](shared_surface_header& h) { h.pixel_format = 41; }},
      {"header past the mapping", [](shared_surface_header& h) { h.header_bytes = 1u << 30; }},
  };
  for (const corruption& c : corruptions) {
    SCOPED_TRACE(c.what);
    // The damage goes into the live mapping that open_shared_surface then looks at. Putting the
    // saved header back lets the next row start from a valid one, and lets the surface open again
    // after the loop.
    const shared_surface_header saved = *surface->header;
    c.apply(*surface->header);
    EXPECT_EQ(open_shared_surface(name.c_str()), nullptr);
    std::memcpy(surface->header, &saved, sizeof saved);
  }
  shared_surface* reopened = open_shared_surface(name.c_str());
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(reopened->width, 16);
  std::vector<uint8_t> image(16 * 16 * 4, 9);
  EXPECT_FALSE(write_shared_surface(reopened, image.data(), image.size() - 1));
  EXPECT_TRUE(write_shared_surface(reopened, image.data(), image.size()));
  std::vector<uint8_t> read(image.size());
  uint64_t sequence = 0;
  EXPECT_TRUE(read_shared_surface(surface, read.data(), read.size(), &sequence));
  EXPECT_EQ(read, image);
  // One whole write of 1024 bytes accounts for the 2, so the refused write of 1023 bytes did not
  // move the sequence.
  EXPECT_EQ(sequence, 2u);
  close_shared_surface(reopened);
  close_shared_surface(surface);
  EXPECT_EQ(shm_open(name.c_str(), O_RDONLY, 0), -1) << "the creator removes the name";
}

}  // namespace
