// The OpenGL path's texture-sharing output, through the platform layer's server directory: a receiver in
// another process gets the packed words, one server serves a share group until its last context goes, a
// size change makes one new surface, a sandboxed host announces nothing. None of it needs a subscriber on
// the frame socket (the host here publishes nowhere else).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/texture_share/server_listing.h"
#include "tests/ofx_fixture/frame_patterns.h"
#include "tests/ofx_gl/gl_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {
using namespace kavo;
using namespace kavo::test::ofx_gl;
using ofx_host::render_request;
namespace share = kavo::platform::texture_share;

// The tests load the plug-in into a GL host, switch sharing on, render, and then read the server
// directory for what this process announced. An entry may appear some time after the render that
// caused it, so checks for something to appear go through wait_for, while checks that nothing more
// happens sleep first. A surface's trailing number serves as a counter that tells a reused surface
// from a new one. Each rendering thread detaches OpenGL itself once its checks are done.
constexpr const char* server_name = "KavoDisplay OpenGL Output";

// This process's entries of the sharing output.
std::vector<std::shared_ptr<const share::server_description>> our_servers() {
  std::vector<std::shared_ptr<const share::server_description>> out;
  // The pid keeps out servers of the same name announced by other processes, which would upset the
  // counts.
  for (const auto& server : share::list_servers())
    if (server->name == server_name && server->pid == getpid()) out.push_back(server);
  return out;
}

// The surface number n of "/kavo-texshare-<id>-<n>", or -1 while the entry names none.
int surface_number() {
  const auto servers = our_servers();
  // Two or more entries give -1 as well, so waiting for a number above 0 also demands exactly one
  // server.
  if (servers.size() != 1 || servers[0]->surface.empty()) return -1;
  const std::string& surface = servers[0]->surface;
  // For "/kavo-texshare-812-3" the last dash precedes "3", which gives 3.
  return std::atoi(surface.substr(surface.rfind('-') + 1).c_str());
}

bool wait_for(const std::function<bool()>& condition) {
  // At least 5 s in all (500 times 10 ms), with one last check after the final sleep.
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

OfxStatus render_shared(ofx_host::instance& effect, ofx_host::host_image& source) {
  auto output = float_image(source.layout().width, source.layout().height);
  render_request request;
  request.source = &source;
  request.output = output.get();
  request.opengl = true;
  return effect.render(request);
}

struct sharing_plugin {
  test::loaded_plugin plugin{gl_settings(test::other_host)};
  // The order matters: the effect is touched only once loading and the GL host have succeeded.
  // Scaling mode 0 keeps the frame's own size, which the 64 by 36 check relies on.
  bool start() {
    return plugin.failure.empty() && plugin.host.gl() != nullptr &&
           plugin.effect->set_boolean("UseTextureSharing", true, kOfxChangeUserEdited) == kOfxStatOK &&
           plugin.effect->set_choice("DisplayScalingMode", 0, kOfxChangeUserEdited) == kOfxStatOK;
  }
};

TEST(gl_sharing_output, a_receiver_in_another_process_gets_the_packed_words) {
  sharing_plugin sharing;
  KAVO_REQUIRE_GL_HOST(sharing.plugin.host);
  ASSERT_TRUE(sharing.start());
  auto source = float_image(64, 36);
  test::fill_pattern(*source, 61);
  test::temp_dir folder;
  const std::string frame_file = folder.file("frame.bin");
  test::background_child receiver;
  test::child_options options;
  options.argv = {KAVO_SHARE_RECEIVER, server_name, std::to_string(getpid()), frame_file, "15000"};
  ASSERT_TRUE(receiver.start(options));
  // Frames go on until the receiver has one: it may connect after the first.
  while (receiver.running()) {
    // The loop ends even if no frame arrives, because the receiver gives up by itself after its
    // 15000 ms limit.
    ASSERT_EQ(render_shared(*sharing.plugin.effect, *source), kOfxStatOK);
    receiver.wait_for_exit(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(receiver.ended().exit_code, 0) << receiver.ended().output;
  const auto servers = our_servers();
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0]->app_name, program_invocation_short_name);

  std::ifstream in(frame_file, std::ios::binary);
  int width = 0;
  int height = 0;
  uint32_t format = 0;
  in >> width >> height >> format;
  // Reading the format stops in front of the newline. Unless that byte is dropped, the payload is
  // shifted by one.
  in.get();
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 36);
  EXPECT_EQ(format, 27u) << "the packed words are served as RGB10A2";
  EXPECT_TRUE(same_words(reference_words(*source, 64, 36), words_of(bytes)));
  sharing.plugin.effect->detach_opengl();
}

TEST(gl_sharing_output, one_server_serves_the_share_group_until_its_last_context_detaches) {
  sharing_plugin sharing;
  KAVO_REQUIRE_GL_HOST(sharing.plugin.host);
  ASSERT_TRUE(sharing.start());
  ofx_host::instance& effect = *sharing.plugin.effect;
  auto source = float_image(32, 16);
  test::fill_pattern(*source, 5);
  // The second thread runs inside the first, so both contexts exist at once and the second is the
  // first to detach. A failed ASSERT leaves just its own lambda; the joins still happen.
  std::thread first([&] {
    ASSERT_EQ(render_shared(effect, *source), kOfxStatOK);
    std::thread second([&] {
      ASSERT_EQ(render_shared(effect, *source), kOfxStatOK);
      EXPECT_TRUE(wait_for([] { return surface_number() > 0; }));
      EXPECT_EQ(our_servers().size(), 1u) << "two render threads, one server";
      effect.detach_opengl();
    });
    second.join();
    EXPECT_EQ(our_servers().size(), 1u) << "the server went while a context of its group still renders";
    effect.detach_opengl();
  });
  first.join();
  // There is no wait here: the entry must be gone by the time the last detach returns.
  EXPECT_TRUE(our_servers().empty()) << "the server outlived the last context of its group";
}

TEST(gl_sharing_output, a_size_change_makes_exactly_one_new_surface) {
  sharing_plugin sharing;
  KAVO_REQUIRE_GL_HOST(sharing.plugin.host);
  ASSERT_TRUE(sharing.start());
  auto large = float_image(64, 36);
  auto small = float_image(32, 16);
  ASSERT_EQ(render_shared(*sharing.plugin.effect, *large), kOfxStatOK);
  ASSERT_TRUE(wait_for([] { return surface_number() > 0; }));
  const int first = surface_number();
  for (int i = 0; i < 4; ++i) ASSERT_EQ(render_shared(*sharing.plugin.effect, *small), kOfxStatOK);
  // If the first surface was number 3, this waits for 4. A new surface for each frame would run on
  // to 7, and the wait could catch 4 in passing, hence the second look below.
  ASSERT_TRUE(wait_for([&] { return surface_number() == first + 1; })) << surface_number();
  // Frames of the new size that follow reuse its surface.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(render_shared(*sharing.plugin.effect, *small), kOfxStatOK);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(surface_number(), first + 1);
  sharing.plugin.effect->detach_opengl();
}

TEST(gl_sharing_output, a_sandboxed_host_announces_no_server) {
  setenv("APP_SANDBOX_CONTAINER_ID", "test-container", 1);
  // Declared before the plug-in, so it is destroyed after it: the variable stays set for the
  // plug-in's whole life and is removed even when an ASSERT returns early.
  struct sandbox_reset {
    ~sandbox_reset() { unsetenv("APP_SANDBOX_CONTAINER_ID"); }
  } reset;
  sharing_plugin sharing;
  KAVO_REQUIRE_GL_HOST(sharing.plugin.host);
  ASSERT_TRUE(sharing.start());
  auto source = float_image(32, 16);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(render_shared(*sharing.plugin.effect, *source), kOfxStatOK);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(our_servers().empty());
  sharing.plugin.effect->detach_opengl();
}

}  // namespace
