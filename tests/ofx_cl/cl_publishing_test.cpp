// The OpenCL path's frames on the frame socket, in a publishing host's OpenCL mode on PoCL: the output
// equal to the CPU path's (the source, bit for bit) and the packed 10-bit payload equal to the OpenCL
// compaction's reference at every scaling with the edge values; frames streamed without the host
// waiting between renders, on an in-order and an out-of-order queue; the queue's context and its
// failures. These tests publish on the fixed stream and take its lock.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "OFX/api/ofx_gpu_render.h"
#include "OFX/api/ofx_message_suite.h"
#include "tests/ofx_cl/cl_fixture.h"
#include "tests/ofx_fixture/frame_patterns.h"

namespace {
using namespace kavo;
using namespace kavo::test::ofx_cl;
using ofx_host::render_request;

render_request cl_request(ofx_host::host_image& source, ofx_host::host_image& output) {
  render_request request;
  request.source = &source;
  request.output = &output;
  request.opencl = true;
  return request;
}

// A bundle in a publishing host's OpenCL mode, with the frame socket to itself: the shipped bundle,
// loaded by SetUp; start() adds a live subscriber.
class cl_publishing : public ::testing::Test {
 protected:
  void SetUp() override {
    KAVO_REQUIRE_FREE_FRAME_SOCKET();
    load(test::bundle_path());
  }

  // Unloads the bundle loaded before (its frame socket closed with it), then loads `bundle`.
  void load(const std::string& bundle) {
    subscriber.reset();
    plugin.reset();
    plugin.emplace(test::publishing_host, bundle);
    ASSERT_EQ(plugin->failure, "");
    KAVO_REQUIRE_CL_HOST(plugin->host);
  }

  // Renders a first frame (which binds the frame socket), then subscribes; false when a step failed.
  bool start() {
    auto source = float_image(16, 8);
    auto output = float_image(16, 8);
    if (plugin->effect->render(cl_request(*source, *output)) != kOfxStatOK) return false;
    subscriber = std::make_unique<frame_subscriber>();
    return subscriber->wait_until_live(std::chrono::seconds(10));
  }

  std::optional<cl_plugin> plugin;
  std::unique_ptr<frame_subscriber> subscriber;
};

struct cross_case {
  const char* name;
  int width;
  int height;
  int scaling;
};

class cl_cross_path : public cl_publishing, public ::testing::WithParamInterface<cross_case> {};

TEST_P(cl_cross_path, output_equals_the_cpu_path_and_payload_the_reference) {
  ASSERT_TRUE(start());
  const cross_case& c = GetParam();
  ASSERT_EQ(plugin->effect->set_choice("DisplayScalingMode", c.scaling, kOfxChangeUserEdited), kOfxStatOK);
  auto source = float_image(c.width, c.height);
  fill_edge_values(*source, c.scaling);
  auto cl_output = float_image(c.width, c.height, 0x55);
  ASSERT_EQ(plugin->effect->render(cl_request(*source, *cl_output)), kOfxStatOK);

  const auto frame = subscriber->next(std::chrono::seconds(20));
  ASSERT_TRUE(frame.has_value());
  const int shift = c.scaling == 0 ? 0 : c.scaling == 1 ? 1 : 2;
  const int small_width = c.width >> shift;
  const int small_height = c.height >> shift;
  EXPECT_EQ(frame->header.width, static_cast<uint32_t>(small_width));
  EXPECT_EQ(frame->header.height, static_cast<uint32_t>(small_height));
  EXPECT_EQ(frame->header.bytes_per_pixel, 4u);
  EXPECT_EQ(frame->header.pixel_format, network::pixel_format::BGRA_2_10_10_10);
  EXPECT_TRUE(same_words(reference_words(*source, small_width, small_height), words_of(frame->payload)));

  // The same frame on the CPU path: both outputs are the source, NaN patterns included.
  auto cpu_output = float_image(c.width, c.height, 0x55);
  render_request cpu;
  cpu.source = source.get();
  cpu.output = cpu_output.get();
  ASSERT_EQ(plugin->effect->render(cpu), kOfxStatOK);
  EXPECT_TRUE(test::same_pixels(*cpu_output, *cl_output));
  EXPECT_TRUE(test::same_pixels(*source, *cl_output));
  EXPECT_EQ(plugin->host.messages().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(frames, cl_cross_path,
                         ::testing::Values(cross_case{"hd_full", 1920, 1080, 0}, cross_case{"hd_half", 1920, 1080, 1},
                                           cross_case{"hd_quarter", 1920, 1080, 2},
                                           cross_case{"small_full", 64, 36, 0},
                                           cross_case{"small_half", 64, 36, 1},
                                           cross_case{"small_quarter", 64, 36, 2}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// The thread ids ("[time] [thread] text") of the log lines containing `part`.
std::set<std::string> log_threads(const std::string& log, const std::string& part) {
  std::set<std::string> threads;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find(part) == std::string::npos) continue;
    const size_t open = line.find("] [");
    const size_t close = open == std::string::npos ? open : line.find(']', open + 3);
    if (close != std::string::npos) threads.insert(line.substr(open + 3, close - open - 3));
  }
  return threads;
}

class cl_streaming : public cl_publishing, public ::testing::WithParamInterface<bool> {};

// The host renders on without waiting for its queue: every frame still goes out with its own pixels,
// also where the queue may run the next frame's commands before this one's read of d_frame.
TEST_P(cl_streaming, every_frame_arrives_with_its_own_pixels) {
  const bool out_of_order = GetParam();
  void* queue = out_of_order ? plugin->host.cl()->out_of_order_queue() : plugin->host.cl()->in_order_queue();
  KAVO_REQUIRE_PREREQUISITE(queue != nullptr, "an OpenCL device that offers out-of-order queues",
                            "PoCL's CPU device does");
  ASSERT_TRUE(start());
  constexpr int frames = 100;
  constexpr int width = 64;
  constexpr int height = 36;
  std::map<std::vector<uint32_t>, int> expected;
  std::vector<std::unique_ptr<ofx_host::host_image>> sources;
  for (int i = 0; i < frames; ++i) {
    sources.push_back(float_image(width, height));
    test::fill_pattern(*sources.back(), i + 1);
    expected.emplace(reference_words(*sources.back(), width, height), i);
  }
  ASSERT_EQ(expected.size(), static_cast<size_t>(frames));
  ASSERT_EQ(plugin->effect->set_choice("DisplayScalingMode", 0, kOfxChangeUserEdited), kOfxStatOK);
  auto output = float_image(width, height);
  std::map<int, int> seen;
  int received = 0;
  for (int i = 0; i < frames; ++i) {
    render_request request = cl_request(*sources[static_cast<size_t>(i)], *output);
    request.opencl_queue = queue;
    request.opencl_finish = false;
    ASSERT_EQ(plugin->effect->render(request), kOfxStatOK) << "frame " << i;
    // A host's frame rate: the publisher drops frames beyond a few in flight, which is not at stake here.
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  while (received < frames) {
    const auto frame = subscriber->next(std::chrono::seconds(10));
    if (!frame) break;
    ++received;
    const auto found = expected.find(words_of(frame->payload));
    ASSERT_NE(found, expected.end()) << "message " << received << " matches no frame rendered";
    ++seen[found->second];
  }
  EXPECT_EQ(received, frames);
  EXPECT_EQ(seen.size(), static_cast<size_t>(frames));
  for (const auto& [index, count] : seen) EXPECT_EQ(count, 1) << "frame " << index;
  plugin->host.cl()->finish(queue);
  // The sends ran on the OpenCL runtime's threads: the log's thread of each send line is none that rendered.
  const std::set<std::string> render_threads = log_threads(plugin->home.read_log(), "OFX eyeToRender");
  const std::set<std::string> send_threads = log_threads(plugin->home.read_log(), "RemoteProcessor stereo route");
  ASSERT_FALSE(render_threads.empty());
  ASSERT_FALSE(send_threads.empty());
  for (const std::string& thread : send_threads) EXPECT_EQ(render_threads.count(thread), 0u) << "thread " << thread;
}

INSTANTIATE_TEST_SUITE_P(queues, cl_streaming, ::testing::Values(false, true),
                         [](const auto& test_info) { return std::string(test_info.param ? "out_of_order" : "in_order"); });

// A queue the host gives up and makes again (here with a context of its own, as a host that starts its
// device anew) renders and publishes as the first one did. The plug-in holds each queue it has a context
// for until unload: a queue the host freed could otherwise come back at the same address for another
// cl_context and find the old one's context (the runtime decides where a queue lands, so the hold itself
// is what is checked).
TEST_F(cl_publishing, a_queue_made_again_keeps_rendering) {
  ASSERT_TRUE(start());
  ASSERT_EQ(plugin->effect->set_choice("DisplayScalingMode", 0, kOfxChangeUserEdited), kOfxStatOK);
  ofx_host::cl_host& host = *plugin->host.cl();
  std::string made_error;
  void* kept = host.make_queue(false, made_error);
  ASSERT_NE(kept, nullptr) << made_error;
  {
    auto source = float_image(64, 36);
    auto output = float_image(64, 36);
    // A thumbnail: the queue's context is made for the copy, and no frame of it is in flight.
    render_request request = cl_request(*source, *output);
    request.opencl_queue = kept;
    request.thumbnail = true;
    ASSERT_EQ(plugin->effect->render(request), kOfxStatOK);
  }
  host.finish(kept);
  const unsigned while_loaded = host.reference_count(kept);
  for (int round = 0; round < 4; ++round) {
    std::string error;
    ASSERT_TRUE(host.renew(error)) << error;
    auto source = float_image(64, 36);
    test::fill_pattern(*source, round);
    auto output = float_image(64, 36, 0x55);
    ASSERT_EQ(plugin->effect->render(cl_request(*source, *output)), kOfxStatOK) << "round " << round;
    EXPECT_TRUE(test::same_pixels(*source, *output)) << "round " << round;
    const auto frame = subscriber->next(std::chrono::seconds(10));
    ASSERT_TRUE(frame.has_value()) << "round " << round;
    EXPECT_TRUE(same_words(reference_words(*source, 64, 36), words_of(frame->payload))) << "round " << round;
  }
  EXPECT_EQ(plugin->host.messages().size(), 0u);
  subscriber.reset();
  plugin->finish();
  EXPECT_EQ(host.reference_count(kept) + 1, while_loaded) << "the plug-in holds the queue until unload";
  host.release_queue(kept);
}

// Without a queue the render fails, says why once and sends nothing; a later render with a queue works.
TEST_F(cl_publishing, a_null_queue_fails_and_the_next_render_tries_again) {
  ASSERT_TRUE(start());
  auto source = float_image(64, 36);
  test::fill_pattern(*source, 3);
  auto output = float_image(64, 36);
  for (int i = 0; i < 2; ++i) {
    render_request request = cl_request(*source, *output);
    request.opencl_queue = nullptr;
    EXPECT_EQ(plugin->effect->render(request), kOfxStatGPURenderFailed);
  }
  EXPECT_FALSE(subscriber->next(std::chrono::milliseconds(500)).has_value());
  const std::string expected = "Unable to get the command queue [-36] - CL_INVALID_COMMAND_QUEUE";
  ASSERT_EQ(plugin->host.messages().size(), 1u);
  EXPECT_EQ(plugin->host.messages()[0].text, expected);
  EXPECT_EQ(plugin->host.messages()[0].type, kOfxMessageError);
  ASSERT_EQ(plugin->effect->render(cl_request(*source, *output)), kOfxStatOK);
  EXPECT_TRUE(subscriber->next(std::chrono::seconds(10)).has_value());
}

// A program that does not build: its log printed once and posted once as it stands ("%" included) and cut
// to the render's error text, the pass-through still done, and every compaction on that queue failing without posting again.
TEST_F(cl_publishing, a_kernel_that_does_not_build_is_reported_once) {
  const scoped_env broken("KAVO_TEST_CL_BROKEN_KERNEL", "1");
  ASSERT_NO_FATAL_FAILURE(load(fault_bundle_path()));
  auto source = float_image(64, 36);
  test::fill_pattern(*source, 5);
  ::testing::internal::CaptureStdout();
  for (int i = 0; i < 3; ++i) {
    auto output = float_image(64, 36, 0x55);
    EXPECT_EQ(plugin->effect->render(cl_request(*source, *output)), kOfxStatOK);
    EXPECT_TRUE(test::same_pixels(*source, *output));
  }
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(test::count_lines(printed, "BUILD LOG:"), 1u) << printed;
  const auto messages = plugin->host.messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[0].text.find("refused 100% on purpose"), std::string::npos) << messages[0].text;
  // The log (some 20 KiB) is cut to the render's error text, 2048 bytes with its terminator.
  EXPECT_GT(printed.size(), 4096u);
  EXPECT_GT(messages[0].text.size(), 1024u);
  EXPECT_LT(messages[0].text.size(), 2048u);
  EXPECT_NE(printed.find(messages[0].text), std::string::npos) << "posted: " << messages[0].text;
  EXPECT_EQ(messages[1].text.rfind("Unable to set the kernel args for RunOpenCLCompact [", 0), 0u) << messages[1].text;
  EXPECT_EQ(test::count_lines(plugin->home.read_log(), "building the kernels"), 1u);
}

// Two host queues: two contexts, each with its own build, and each queue's frames published.
TEST_F(cl_publishing, two_queues_build_twice_and_both_publish) {
  ASSERT_TRUE(start());
  ASSERT_EQ(plugin->effect->set_choice("DisplayScalingMode", 0, kOfxChangeUserEdited), kOfxStatOK);
  ofx_host::cl_host& host = *plugin->host.cl();
  std::string error;
  void* second = host.make_queue(false, error);
  ASSERT_NE(second, nullptr) << error;
  auto source = float_image(64, 36);
  test::fill_pattern(*source, 9);
  auto output = float_image(64, 36);
  for (void* queue : {host.in_order_queue(), second, host.in_order_queue(), second}) {
    render_request request = cl_request(*source, *output);
    request.opencl_queue = queue;
    ASSERT_EQ(plugin->effect->render(request), kOfxStatOK);
    const auto frame = subscriber->next(std::chrono::seconds(10));
    ASSERT_TRUE(frame.has_value());
    EXPECT_TRUE(same_words(reference_words(*source, 64, 36), words_of(frame->payload)));
  }
  host.release_queue(second);
  EXPECT_EQ(test::count_lines(plugin->home.read_log(), "building the kernels"), 2u);
}

// Frames still in the runtime's hands when the host unloads: unload waits for their callbacks, so none
// runs in a bundle that is gone.
TEST_F(cl_publishing, unload_waits_for_the_frames_in_flight) {
  auto source = float_image(1920, 1080);
  test::fill_pattern(*source, 2);
  auto output = float_image(1920, 1080);
  ASSERT_EQ(plugin->effect->set_choice("DisplayScalingMode", 0, kOfxChangeUserEdited), kOfxStatOK);
  for (int i = 0; i < 6; ++i) {
    render_request request = cl_request(*source, *output);
    request.opencl_finish = false;
    ASSERT_EQ(plugin->effect->render(request), kOfxStatOK);
  }
  plugin->finish();  // unload and dlclose while the reads may still run
  plugin->host.cl()->finish(plugin->host.cl()->in_order_queue());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  SUCCEED();
}

}  // namespace
