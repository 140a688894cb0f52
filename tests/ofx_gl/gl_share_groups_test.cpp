// The OpenGL path keeps its objects per share group of the host, whatever context or texture a render
// comes with: render threads with contexts of one group share one completion thread and one set of
// objects, which go with the detach of the group's last context.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/ofx_fixture/frame_patterns.h"
#include "tests/ofx_gl/gl_fixture.h"

namespace {
using namespace kavo;
using namespace kavo::test::ofx_gl;
using ofx_host::render_request;

OfxStatus render_frames(ofx_host::instance& effect, int frames, int seed) {
  for (int i = 0; i < frames; ++i) {
    auto source = float_image(32, 16);
    test::fill_pattern(*source, seed + i);
    auto output = float_image(32, 16);
    render_request request;
    request.source = source.get();
    request.output = output.get();
    request.opengl = true;
    if (const OfxStatus status = effect.render(request); status != kOfxStatOK) return status;
    if (!test::same_pixels(*source, *output)) return kOfxStatFailed;
  }
  return kOfxStatOK;
}

TEST(gl_share_groups, contexts_of_one_group_share_its_objects_until_the_last_detaches) {
  test::loaded_plugin plugin(gl_settings(test::other_host));
  KAVO_REQUIRE_GL_HOST(plugin.host);
  ASSERT_EQ(plugin.failure, "");
  ofx_host::instance& effect = *plugin.effect;
  OfxStatus first_status = kOfxStatFailed;
  OfxStatus second_status = kOfxStatFailed;
  // The first thread renders and keeps its context until the second has detached its own.
  std::thread first([&] {
    first_status = render_frames(effect, 4, 1);
    std::thread second([&] {
      second_status = render_frames(effect, 4, 9);
      effect.detach_opengl();
    });
    second.join();
    EXPECT_EQ(test::count_lines(plugin.home.read_log(), "freed as its last host context detached"), 0u)
        << "a group freed while one of its contexts still renders";
    EXPECT_EQ(plugin.host.gl()->contexts(), 1u);
    effect.detach_opengl();
  });
  first.join();
  EXPECT_EQ(first_status, kOfxStatOK);
  EXPECT_EQ(second_status, kOfxStatOK);
  EXPECT_EQ(plugin.host.gl()->contexts(), 0u);
  plugin.finish();
  const std::string log = plugin.home.read_log();
  EXPECT_EQ(test::count_lines(log, "gets a completion thread"), 1u) << log;
  EXPECT_EQ(test::count_lines(log, "share group 1 freed as its last host context detached"), 1u) << log;
  EXPECT_EQ(test::count_lines(log, "share group 2"), 0u) << log;
  EXPECT_NE(log.find("Shutting down OpenGL..."), std::string::npos);
}

// Threads of this process whose name starts with `prefix` (the OS keeps 15 bytes of a name).
size_t threads_named(const std::string& prefix) {
  size_t count = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    count += name.rfind(prefix, 0) == 0 ? 1 : 0;
  }
  return count;
}

// A host that unloads the plug-in without detaching its contexts (its render thread ended without the
// detach action): the completion thread frees the group's objects with its own context and ends with
// the unload.
TEST(gl_share_groups, unload_without_detach_ends_the_completion_thread) {
  test::loaded_plugin plugin(gl_settings(test::other_host));
  KAVO_REQUIRE_GL_HOST(plugin.host);
  ASSERT_EQ(plugin.failure, "");
  OfxStatus status = kOfxStatFailed;
  std::thread([&] { status = render_frames(*plugin.effect, 2, 3); }).join();
  ASSERT_EQ(status, kOfxStatOK);
  EXPECT_EQ(threads_named("GLProcessor::co"), 1u);
  plugin.finish();
  EXPECT_EQ(threads_named("GLProcessor::co"), 0u);
  const std::string log = plugin.home.read_log();
  EXPECT_EQ(test::count_lines(log, "Shutting down OpenGL..."), 1u) << log;
  EXPECT_EQ(test::count_lines(log, "freed as its last host context detached"), 0u) << log;
}

// In a sandboxed host the group gets no sharing output, and the log says so once.
TEST(gl_share_groups, a_sandboxed_host_gets_no_sharing_output) {
  setenv("APP_SANDBOX_CONTAINER_ID", "test-container", 1);
  struct sandbox_reset {
    ~sandbox_reset() { unsetenv("APP_SANDBOX_CONTAINER_ID"); }
  } reset;
  test::loaded_plugin plugin(gl_settings(test::other_host));
  KAVO_REQUIRE_GL_HOST(plugin.host);
  ASSERT_EQ(plugin.failure, "");
  ASSERT_EQ(plugin.effect->set_boolean("UseTextureSharing", true, kOfxChangeUserEdited), kOfxStatOK);
  ASSERT_EQ(render_frames(*plugin.effect, 3, 5), kOfxStatOK);
  plugin.effect->detach_opengl();
  plugin.finish();
  const std::string log = plugin.home.read_log();
  EXPECT_EQ(test::count_lines(log, "texture sharing is off: the host runs sandboxed"), 1u) << log;
  EXPECT_EQ(test::count_lines(log, "serving \"KavoDisplay OpenGL Output\""), 0u) << log;
}

}  // namespace
