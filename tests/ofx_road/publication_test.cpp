// The frames the plug-in publishes, as an independent python3-zmq subscriber sees them: every header
// byte against the published table, every payload against a numpy compaction of the rendered frame.
#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OFX/api/ofx_image_effect.h"
#include "tests/ofx_fixture/frame_patterns.h"
#include "tests/ofx_fixture/frame_peer.h"
#include "tests/ofx_fixture/plugin_fixture.h"

namespace {
using namespace kavo;
using ofx_host::host_image;
using ofx_host::image_layout;
using ofx_host::render_request;

// The main test is driven by a table: sequence() lists the renders, the ones marked as sent become
// the subscriber's expected frames, and the same list is then rendered in order on two instances
// with different stream ids. The expectations are complete before the subscriber starts, so the
// table's order is also the order of the messages. The smaller tests cover an aborted copy, a host
// that must stay silent, and the frames repeated once rendering stops. All of them reach their
// verdict from the subscriber's report or messages, together with the host's own output image.
constexpr uint32_t left_flag = 0x1000;
constexpr uint32_t right_flag = 0x2000;
// Odd on purpose of the arithmetic: halving must round down, 1921 by 1081 to 960 by 540, and
// quartering gives 480 by 270.
constexpr int full_width = 1921;
constexpr int full_height = 1081;

// One render of the sequence, and what the subscriber should get from it (nothing for `sent` false).
struct render_step {
  const char* name;
  int instance = 0;  // 0: stream id 0, 1: stream id 1
  int seed = 1;
  std::string depth = kOfxBitDepthFloat;
  std::string components = kOfxImageComponentRGBA;
  int width = full_width;
  int height = full_height;
  int x1 = 0;
  int y1 = 0;
  int padding = 0;
  bool negative_rows = false;
  int scaling = 0;
  // The index chosen in DisplayFpsMode, not a rate; the header is expected to carry the same
  // number.
  int fps = 3;
  // The host's time for the render. The header's time is a running count instead, so this value
  // reaches the subscriber only through the pair id.
  double time = 0.0;
  // Without a value the request names no eye. Steps that have one also get their source filled
  // ahead of the render loop.
  std::optional<int> eye = std::nullopt;
  bool thumbnail = false;
  bool tile = false;
  bool animate_scaling = false;  // scaling keyed: 0 before the render's time, `scaling` from it
  // Separate from `sent`: a thumbnail renders with kOfxStatOK and still publishes nothing.
  OfxStatus status = kOfxStatOK;
  bool sent = true;
  uint32_t flags = 0;
  bool paired = false;
};

int components_of(const std::string& components) { return ofx_host::component_count(components); }

// Mode 0 keeps the size, 1 halves it, and every other mode quarters it, rounding down: 1081 in
// mode 5 gives 270.
uint32_t shifted(int size, int scaling) {
  return static_cast<uint32_t>(size) >> (scaling == 0 ? 0 : scaling == 1 ? 1 : 2);
}

// Each step names only what differs from the defaults in render_step. Designated initializers must
// keep the order in which the members are declared, so a new member's place there matters here.
std::vector<render_step> sequence() {
  std::vector<render_step> steps;
  auto add = [&steps](render_step s) { steps.push_back(std::move(s)); };
  add({.name = "full size", .seed = 1, .time = 1.0});
  add({.name = "half size, 30 fps", .seed = 2, .scaling = 1, .fps = 5, .time = 2.0});
  add({.name = "quarter size", .seed = 3, .scaling = 2, .time = 3.0});
  add({.name = "scaling 5 quarters too", .seed = 4, .scaling = 5, .time = 4.0});
  add({.name = "thumbnail", .seed = 5, .time = 5.0, .thumbnail = true, .sent = false});
  add({.name = "bytes", .seed = 5, .depth = kOfxBitDepthByte, .time = 5.0, .sent = false});
  add({.name = "shorts", .seed = 5, .depth = kOfxBitDepthShort, .time = 5.0, .sent = false});
  add({.name = "half floats",
       .seed = 5,
       .depth = kOfxBitDepthHalf,
       .time = 5.0,
       .status = kOfxStatErrUnsupported,
       .sent = false});
  add({.name = "a tile", .seed = 5, .time = 5.0, .tile = true, .sent = false});
  // The expected source holds just size, seed and component count, so the payload must come out as
  // if the image had no offset, no padding and the usual row order.
  add({.name = "rows top first, padded, bounds at (-7, 5)",
       .seed = 6,
       .x1 = -7,
       .y1 = 5,
       .padding = 12,
       .negative_rows = true,
       .scaling = 1,
       .time = 6.0});
  add({.name = "alpha", .seed = 7, .components = kOfxImageComponentAlpha, .scaling = 2, .time = 7.0});
  add({.name = "rgb forced by the host", .seed = 8, .components = kOfxImageComponentRGB, .time = 8.0});
  // The keys are 0 at time 0 and 1 at time 20. Reading the setting at the render's own time gives
  // 960 by 540; reading it at time 0 would give the full 1921 by 1081.
  add({.name = "scaling animated", .seed = 9, .scaling = 1, .time = 20.0, .animate_scaling = true});
  // The pair is small: its second eye must complete within 250 ms of the first, under a sanitizer too.
  add({.name = "right eye, stream 2",
       .instance = 1,
       .seed = 10,
       .width = 320,
       .height = 180,
       .time = 7.0,
       .eye = 1,
       .flags = right_flag,
       .paired = true});
  // Shares time 7.0 with the right eye before it on the same instance, which is what makes the two
  // a pair.
  add({.name = "left eye, stream 2",
       .instance = 1,
       .seed = 11,
       .width = 320,
       .height = 180,
       .time = 7.0,
       .eye = 0,
       .flags = left_flag,
       .paired = true});
  // Same time as the pair but on the other stream, so it must stay single: no eye flag and a pair
  // id of 0.
  add({.name = "left eye, stream 1: no right eye there", .seed = 12, .time = 7.0, .eye = 0});
  return steps;
}

image_layout layout_of(const render_step& s) {
  return image_layout{s.depth, s.components, s.x1, s.y1, s.width, s.height, s.padding, s.negative_rows};
}

TEST(frame_publication, headers_and_payloads_match_an_independent_subscriber) {
  KAVO_REQUIRE_FREE_FRAME_SOCKET();
  test::loaded_plugin plugin(test::publishing_host);
  ASSERT_EQ(plugin.failure, "");
  std::unique_ptr<ofx_host::instance> second = plugin.host.create_instance(kOfxImageEffectContextFilter);
  ASSERT_TRUE(second);
  ASSERT_EQ(second->set_choice("StreamId", 1, kOfxChangePluginEdited), kOfxStatOK);
  ofx_host::instance* instances[] = {plugin.effect.get(), second.get()};

  const std::vector<render_step> steps = sequence();
  test::peer_expectations expected;
  double sequence_number = 1.0;  // 0 is the first frame, sent before the subscriber is there
  for (const render_step& s : steps) {
    // Unsent steps take no number: "scaling 5 quarters too" is 4, five steps are skipped, and the
    // padded frame is 5. A message sent by mistake would therefore upset the numbering that
    // follows.
    if (!s.sent) continue;
    test::expected_frame f;
    f.width = shifted(s.width, s.scaling);
    f.height = shifted(s.height, s.scaling);
    f.flags = s.flags;
    f.fps = s.fps;
    f.time = sequence_number++;
    // The pair id is the bit pattern of the host time as a double, so time 7.0 gives
    // 0x401C000000000000.
    f.pair_id = s.paired ? std::bit_cast<uint64_t>(s.time) : 0;
    f.source = test::pattern_source{s.width, s.height, s.seed, components_of(s.components)};
    f.scaling = s.scaling;
    expected.frames.push_back(f);
  }
  // The first render binds the socket; the subscriber comes after it, and its first message is the
  // keep-alive that resends that frame.
  host_image first(image_layout{kOfxBitDepthFloat, kOfxImageComponentRGBA, 0, 0, 64, 36});
  host_image first_output(first.layout());
  test::fill_pattern(first, 0);
  const auto peer = test::subscribe_after_first_frame(*plugin.effect, first, first_output, expected);
  ASSERT_TRUE(peer);

  // The two eyes of the pair are filled first: they must follow each other within 250 ms.
  std::vector<std::unique_ptr<host_image>> sources;
  // The images are made up front, but those without an eye are filled just before their render.
  for (const render_step& s : steps) {
    auto source = std::make_unique<host_image>(layout_of(s));
    if (s.eye) test::fill_pattern(*source, s.seed);
    sources.push_back(std::move(source));
  }
  for (size_t i = 0; i < steps.size(); ++i) {
    const render_step& s = steps[i];
    SCOPED_TRACE(s.name);
    ofx_host::instance& effect = *instances[s.instance];
    if (!s.eye) test::fill_pattern(*sources[i], s.seed);
    host_image output(layout_of(s));
    output.fill(0xA5);
    if (s.animate_scaling) {
      effect.set_keys("DisplayScalingMode", {{0.0, 0}, {s.time, s.scaling}});
    } else {
      // Set again for every step without keys, because the instances are reused and would keep the
      // previous step's choice.
      ASSERT_EQ(effect.set_choice("DisplayScalingMode", s.scaling, kOfxChangePluginEdited), kOfxStatOK);
    }
    ASSERT_EQ(effect.set_choice("DisplayFpsMode", s.fps, kOfxChangePluginEdited), kOfxStatOK);
    render_request request;
    request.time = s.time;
    request.source = sources[i].get();
    request.output = &output;
    request.eye = s.eye;
    request.thumbnail = s.thumbnail;
    // Covers the first 540 of 1081 rows, a window smaller than the image.
    if (s.tile) request.window = OfxRectI{0, 0, full_width, full_height / 2};
    ASSERT_EQ(effect.render(request), s.status);
    // A tile fills just part of the output and a refused render promises no pixels, so neither is
    // compared.
    if (s.status == kOfxStatOK && !s.tile) {
      EXPECT_TRUE(test::same_pixels(*sources[i], output));
    }
    // The source is freed as soon as render() returns, as a host may do, so the payload cannot
    // rely on the host's image afterwards. It also keeps memory down: a full-size RGBA float image
    // takes about 33 MB.
    sources[i].reset();
  }
  const test::peer_report report = peer->finish();
  ASSERT_TRUE(report.complete) << report.raw;
  // Guards against a report that has no failures merely because frames were never compared.
  EXPECT_EQ(report.checked, static_cast<int>(expected.frames.size())) << report.raw;
  EXPECT_EQ(report.failures, 0) << report.raw;
  EXPECT_EQ(report.extra_live, 0) << "one message per published render: " << report.raw;
  second.reset();
}

// The host's abort stops the copy between rows; what was copied still goes out, once.
TEST(frame_publication, an_aborted_render_is_still_published) {
  KAVO_REQUIRE_FREE_FRAME_SOCKET();
  auto settings = test::settings_for(test::publishing_host);
  settings.threads = 1;  // one band: the rows reach the abort check in order
  test::loaded_plugin plugin(settings);
  ASSERT_EQ(plugin.failure, "");
  test::peer_expectations expected;
  // No pattern source is given, since the picture is cut short and the full pattern would not
  // describe it.
  expected.frames.push_back({.width = 64, .height = 36, .fps = 3, .time = 1.0});
  host_image source(image_layout{kOfxBitDepthFloat, kOfxImageComponentRGBA, 0, 0, 64, 36});
  host_image output(source.layout());
  test::fill_pattern(source, 1);
  const auto peer = test::subscribe_after_first_frame(*plugin.effect, source, output, expected);
  ASSERT_TRUE(peer);

  constexpr int rows_before_abort = 10;
  int checks = 0;
  // Installed after the subscriber's first frame, so that render is not aborted or counted. Calls
  // 1 to 10 return false and the 11th returns true, which leaves ten copied rows when the copy
  // asks once per row.
  plugin.effect->set_abort_hook([&checks] { return ++checks > rows_before_abort; });
  // The first frame already left this same picture in the output. Without the refill, rows that
  // were not copied after the abort would look copied.
  output.fill(0xA5);
  render_request request;
  request.time = 1.0;
  request.source = &source;
  request.output = &output;
  ASSERT_EQ(plugin.effect->render(request), kOfxStatOK);
  EXPECT_TRUE(test::copied_rows_then_untouched(source, output, rows_before_abort, 0xA5));
  const test::peer_report report = peer->finish();
  EXPECT_EQ(report.checked, 1) << report.raw;
  EXPECT_EQ(report.failures, 0) << report.raw;
  EXPECT_EQ(report.extra_live, 0) << report.raw;
}

// Another host gets a stub server: nothing reaches the socket.
TEST(frame_publication, another_host_sends_nothing) {
  KAVO_REQUIRE_FREE_FRAME_SOCKET();
  test::loaded_plugin plugin(test::other_host);
  ASSERT_EQ(plugin.failure, "");
  test::peer_expectations expected;
  expected.sync_seconds = 2.0;
  test::frame_peer peer(expected);
  // The subscriber has to be listening before the first render; otherwise a frame could go out
  // unseen and its silence would prove nothing.
  ASSERT_TRUE(peer.wait_for("ready"));
  host_image source(image_layout{kOfxBitDepthFloat, kOfxImageComponentRGBA, 0, 0, 64, 36});
  host_image output(source.layout());
  test::fill_pattern(source, 1);
  for (int i = 0; i < 3; ++i) {
    render_request request;
    request.time = i;
    request.source = &source;
    request.output = &output;
    ASSERT_EQ(plugin.effect->render(request), kOfxStatOK);
  }
  EXPECT_TRUE(peer.wait_for("not synced")) << "a frame reached the socket";
  plugin.finish();
  // Exactly one line for three renders: the stub is made once and then kept.
  EXPECT_EQ(test::count_lines(plugin.home.read_log(), "Creating a stub server"), 1u) << plugin.home.read_log();
}

// After the host stops rendering, a subscriber still gets a picture: keep-alives carrying an earlier frame.
TEST(frame_publication, keep_alives_follow_the_last_frame) {
  KAVO_REQUIRE_FREE_FRAME_SOCKET();
  test::loaded_plugin plugin(test::publishing_host);
  ASSERT_EQ(plugin.failure, "");
  test::peer_expectations expected;
  for (int i = 1; i <= 2; ++i)
    expected.frames.push_back(
        {.width = 320, .height = 180, .fps = 3, .time = double(i), .source = test::pattern_source{320, 180, i, 4}});
  // Keeps the subscriber listening after the last expected frame, so that there is time for
  // keep-alives to arrive.
  expected.linger_seconds = 2.6;
  expected.keep_alive_source = test::pattern_source{320, 180, 0, 4};  // the process's first frame is the one kept
  host_image source(image_layout{kOfxBitDepthFloat, kOfxImageComponentRGBA, 0, 0, 320, 180});
  host_image output(source.layout());
  test::fill_pattern(source, 0);
  const auto peer = test::subscribe_after_first_frame(*plugin.effect, source, output, expected);
  ASSERT_TRUE(peer);
  for (int i = 1; i <= 2; ++i) {
    // The same buffer is overwritten for frames 1 and 2, so a keep-alive showing pattern 0 must
    // come from a copy the plug-in kept.
    test::fill_pattern(source, i);
    render_request request;
    request.time = i;
    request.source = &source;
    request.output = &output;
    ASSERT_EQ(plugin.effect->render(request), kOfxStatOK);
  }
  const test::peer_report report = peer->finish();
  EXPECT_EQ(report.checked, 2) << report.raw;
  EXPECT_EQ(report.failures, 0) << report.raw;
  // Must hold before the loop below, which would pass without checking anything on an empty list.
  ASSERT_FALSE(report.keep_alive_times.empty()) << report.raw;
  // Header time 0 is the first frame's number; a repeat of the last live frame would carry 2.
  for (const double time : report.keep_alive_times) EXPECT_EQ(time, 0.0) << report.raw;
  EXPECT_EQ(report.keep_alives_with_wrong_payload, 0) << report.raw;
}

}  // namespace
