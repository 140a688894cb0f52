// The OpenGL path when its own parts fail, in a test bundle with fault switches (helpers/): a kernel that
// does not build, a GL error in the compaction, no context of the plug-in's own beside the host's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "OFX/api/ofx_message_suite.h"
#include "tests/ofx_fixture/frame_patterns.h"
#include "tests/ofx_gl/gl_fixture.h"

namespace {
using namespace kavo;
using namespace kavo::test::ofx_gl;
using ofx_host::render_request;

// Sets one switch of the fault bundle for the test's life; the bundle reads it when it loads.
class fault_switch {
 public:
  explicit fault_switch(const char* name) : name_(name) { setenv(name, "1", 1); }
  ~fault_switch() { unsetenv(name_); }
  fault_switch(const fault_switch&) = delete;
  fault_switch& operator=(const fault_switch&) = delete;

 private:
  const char* name_;
};

// The fault bundle in a publishing host's OpenGL mode, with a live subscriber.
struct faulty_plugin {
  test::plugin_home home;
  ofx_host::host host{gl_settings(test::publishing_host)};
  std::unique_ptr<ofx_host::instance> effect;
  std::unique_ptr<frame_subscriber> subscriber;
  std::string failure;

  faulty_plugin() {
    failure = test::open_and_describe(host, fault_bundle_path());
    if (!failure.empty()) return;
    effect = host.create_instance(kOfxImageEffectContextFilter);
    if (!effect) failure = "no instance";
  }
  ~faulty_plugin() { finish(); }

  // Binds the frame socket with a first render, then subscribes.
  bool subscribe() {
    auto source = float_image(16, 8);
    auto output = float_image(16, 8);
    if (render(*source, *output) != kOfxStatOK) return false;
    subscriber = std::make_unique<frame_subscriber>();
    return subscriber->wait_until_live(std::chrono::seconds(10));
  }
  OfxStatus render(ofx_host::host_image& source, ofx_host::host_image& output) {
    render_request request;
    request.source = &source;
    request.output = &output;
    request.opengl = true;
    return effect->render(request);
  }
  // Ends the plug-in (which writes out its log); the log is read after.
  void finish() {
    if (!effect) return;
    effect->detach_opengl();
    effect.reset();
    host.unload();
    host.close();
  }
};

size_t messages_containing(const ofx_host::host& host, const std::string& part) {
  size_t count = 0;
  for (const auto& message : host.messages()) count += message.text.find(part) != std::string::npos ? 1 : 0;
  return count;
}

// Ten renders of distinct frames: each is copied through, and none reaches the subscriber.
void render_ten_unsent_frames(faulty_plugin& plugin) {
  for (int i = 0; i < 10; ++i) {
    auto source = float_image(64, 36);
    test::fill_pattern(*source, 20 + i);
    auto output = float_image(64, 36, 0x77);
    ASSERT_EQ(plugin.render(*source, *output), kOfxStatOK) << "render " << i;
    EXPECT_TRUE(test::same_pixels(*source, *output)) << "render " << i;
  }
  EXPECT_FALSE(plugin.subscriber->next(std::chrono::milliseconds(1500)).has_value());
}

TEST(gl_faults, a_kernel_that_does_not_build_is_posted_once_and_sends_nothing) {
  KAVO_REQUIRE_FREE_FRAME_SOCKET();
  const fault_switch broken("KAVO_TEST_GL_BROKEN_KERNEL");
  faulty_plugin plugin;
  ASSERT_EQ(plugin.failure, "");
  KAVO_REQUIRE_GL_HOST(plugin.host);
  ASSERT_TRUE(plugin.subscribe());
  render_ten_unsent_frames(plugin);
  EXPECT_EQ(messages_containing(plugin.host, "CompactKernel does not build"), 1u);
  for (const auto& message : plugin.host.messages()) EXPECT_EQ(message.type, kOfxMessageError) << message.text;
  EXPECT_EQ(plugin.host.gl()->textures_not_freed(), 0u);
}

// GPU work whose end the plug-in cannot see: the frame's words are undefined, so it is not sent.
struct unfinished_compaction {
  const char* name;
  const char* fault;
  const char* log_line;
};

class gl_unfinished_compaction : public ::testing::TestWithParam<unfinished_compaction> {};

TEST_P(gl_unfinished_compaction, skips_the_send_and_is_logged_once) {
  KAVO_REQUIRE_FREE_FRAME_SOCKET();
  const fault_switch failing(GetParam().fault);
  faulty_plugin plugin;
  ASSERT_EQ(plugin.failure, "");
  KAVO_REQUIRE_GL_HOST(plugin.host);
  ASSERT_TRUE(plugin.subscribe());
  render_ten_unsent_frames(plugin);
  plugin.finish();
  EXPECT_EQ(test::count_lines(plugin.home.read_log(), GetParam().log_line), 1u) << plugin.home.read_log();
  EXPECT_EQ(test::count_lines(plugin.home.read_log(), "frames still being compacted or sent"), 0u)
      << "every frame's place in flight came back";
}

INSTANTIATE_TEST_SUITE_P(
    faults, gl_unfinished_compaction,
    ::testing::Values(unfinished_compaction{"gl_error", "KAVO_TEST_GL_ERROR_IN_COMPACTION",
                                            "the compaction failed (GL error"},
                      unfinished_compaction{"fence_wait", "KAVO_TEST_GL_FENCE_WAIT_FAILS",
                                            "a compaction's GPU work did not end"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(gl_faults, without_a_context_of_its_own_the_render_finishes_its_frame) {
  KAVO_REQUIRE_FREE_FRAME_SOCKET();
  const fault_switch no_context("KAVO_TEST_GL_NO_SIDE_CONTEXT");
  faulty_plugin plugin;
  ASSERT_EQ(plugin.failure, "");
  KAVO_REQUIRE_GL_HOST(plugin.host);
  ASSERT_TRUE(plugin.subscribe());
  for (int i = 0; i < 3; ++i) {
    auto source = float_image(64, 36);
    test::fill_pattern(*source, 40 + i);
    auto output = float_image(64, 36);
    ASSERT_EQ(plugin.render(*source, *output), kOfxStatOK);
    const auto frame = plugin.subscriber->next(std::chrono::seconds(10));
    ASSERT_TRUE(frame.has_value()) << "frame " << i;
    EXPECT_TRUE(same_words(reference_words(*source, 64, 36), words_of(frame->payload))) << "frame " << i;
  }
  plugin.finish();
  const std::string log = plugin.home.read_log();
  EXPECT_EQ(test::count_lines(log, "no OpenGL context of its own beside the host's"), 1u);
  EXPECT_EQ(test::count_lines(log, "gets a completion thread"), 0u);
}

}  // namespace
