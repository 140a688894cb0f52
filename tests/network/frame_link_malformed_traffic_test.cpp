// Whatever a peer sends, only well-formed frames are delivered and the subscriber keeps working.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>

#include <zmq.hpp>

#include "network/zmq/client_zmq.h"
#include "network/zmq/steady_time.h"
#include "network/zmq/zmq_endpoints.h"
#include "tests/network/frame_link_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {
using namespace kavo;
using namespace kavo::network;
using namespace std::chrono_literals;

constexpr uint32_t W = 16, H = 8;
constexpr size_t payload_bytes = W * H * 4;

// A raw ZeroMQ publisher that sends exactly the parts it is given.
class raw_peer {
 public:
  explicit raw_peer(const std::string& stream) : socket(context, zmq::socket_type::pub) {
    socket.set(zmq::sockopt::linger, 0);
    socket.bind("ipc://" + zmq_utils::id_to_ipc(stream.c_str()));
  }
  void send(const std::vector<std::string>& parts) {
    for (size_t i = 0; i < parts.size(); ++i)
      socket.send(zmq::buffer(parts[i]), i + 1 < parts.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
  }

 private:
  zmq::context_t context;
  zmq::socket_t socket;
};

std::string bytes_of(const image_header& h, size_t size = sizeof(image_header)) {
  return std::string(reinterpret_cast<const char*>(&h), size);
}

std::string payload_for(uint64_t index, size_t size = payload_bytes) {
  std::vector<uint8_t> p(size);
  test::fill_payload(p, index);
  return std::string(p.begin(), p.end());
}

std::vector<std::string> good_frame(uint64_t index) {
  return {bytes_of(test::test_header(W, H, index)), payload_for(index)};
}

struct bad_message {
  const char* what;
  std::vector<std::string> parts;
  bool rejected_header;  // counts as a header mismatch
};

std::vector<bad_message> bad_messages() {
  const uint64_t i = 500;
  const auto header = [&](auto change) {
    image_header h = test::test_header(W, H, i);
    change(h);
    return bytes_of(h);
  };
  image_header with_audio = test::test_header(W, H, i);
  with_audio.audio.size = 64;
  image_header wrong_version = test::test_header(W, H, i);
  wrong_version.magic[13] = '6';
  return {
      {"short payload", {bytes_of(test::test_header(W, H, i)), payload_for(i, payload_bytes - 1)}, false},
      {"long payload", {bytes_of(test::test_header(W, H, i)), payload_for(i, payload_bytes + 1)}, false},
      {"missing payload", {bytes_of(test::test_header(W, H, i))}, false},
      {"extra part", {bytes_of(test::test_header(W, H, i)), payload_for(i), "x"}, false},
      {"missing audio part", {bytes_of(with_audio), payload_for(i)}, false},
      {"short audio part", {bytes_of(with_audio), payload_for(i), std::string(63, 'a')}, false},
      {"wrong version", {bytes_of(wrong_version), payload_for(i)}, true},
      {"1311-byte header", {bytes_of(test::test_header(W, H, i), 1311), payload_for(i)}, true},
      {"1313-byte header", {bytes_of(test::test_header(W, H, i)) + "x", payload_for(i)}, true},
      {"empty message", {""}, true},
      {"width 0", {header([](image_header& h) { h.width = 0; }), ""}, false},
      {"height 32769", {header([](image_header& h) { h.height = 32769; }), payload_for(i)}, false},
      {"format 21", {header([](image_header& h) { h.pixel_format = pixel_format::AJA_RGB12P; }), payload_for(i)}, false},
      {"format -5", {header([](image_header& h) { h.pixel_format = static_cast<pixel_format>(-5); }), payload_for(i)}, false},
      {"no bytes per pixel", {header([](image_header& h) { h.bytes_per_pixel = 0; }), payload_for(i)}, false},
      {"payload over 1 GiB",
       {header([](image_header& h) { h.width = h.height = 32768, h.pixel_format = pixel_format::RGBA32; }), payload_for(i)},
       false},
      {"audio over 64 MiB", {header([](image_header& h) { h.audio.size = 67'108'865; }), payload_for(i), "a"}, false},
  };
}

class frame_link_malformed : public ::testing::TestWithParam<bool> {};

TEST_P(frame_link_malformed, only_well_formed_frames_are_delivered) {
  const bool live = GetParam();
  const zmq_queue_policy policy = live ? live_preview_policy : queue_mode_policy;
  const std::string stream = test::unique_name("kavo_malformed");
  raw_peer peer(stream);
  test::frame_recorder recorder;
  auto client = std::make_shared<client_zmq>(recorder.pool, stream.c_str(), client_zmq_type::ipc, nullptr, policy);
  ASSERT_TRUE(client->start({}));
  // Until the subscription is through, a raw publisher's messages go nowhere.
  uint64_t next = 0;
  ASSERT_TRUE(test::wait_until([&] {
    peer.send(good_frame(next++));
    return recorder.count.load() > 0;
  }));
  const size_t delivered_before = recorder.count.load();
  EXPECT_EQ(recorder.rejected_notices.load(), 0);

  uint64_t mismatches = 0;
  for (const auto& bad : bad_messages()) {
    const uint64_t good = 1000 + next++;
    peer.send(bad.parts);
    peer.send(good_frame(good));
    ASSERT_TRUE(test::wait_until([&] {
      const auto frames = recorder.snapshot();
      return !frames.empty() && frames.back().time == static_cast<double>(good);
    })) << bad.what;
    mismatches += bad.rejected_header;
    EXPECT_EQ(client->header_mismatch_count.load(), mismatches) << bad.what;
    EXPECT_EQ(recorder.pool.free_slots(), 32) << bad.what << ": a lent buffer was not given back";
  }
  for (const auto& f : recorder.snapshot()) {
    EXPECT_NE(f.time, 500.0) << "a malformed frame was delivered";
    EXPECT_TRUE(f.payload_intact);
  }
  EXPECT_GE(recorder.count.load(), delivered_before + bad_messages().size());
  EXPECT_EQ(recorder.rejected_notices.load(), 0) << "rejected headers are reported only before the first frame";
  if (live) {
    EXPECT_GT(client->dropped_frames(), 0u);
  }
  client->stop();
}

INSTANTIATE_TEST_SUITE_P(modes, frame_link_malformed, ::testing::Values(false, true),
                         [](const auto& test_info) { return test_info.param ? "live_preview" : "queue"; });

TEST(frame_link_malformed_first, a_rejected_header_before_any_frame_is_reported_to_the_owner) {
  const std::string stream = test::unique_name("kavo_first_reject");
  raw_peer peer(stream);
  test::frame_recorder recorder;
  auto client = std::make_shared<client_zmq>(recorder.pool, stream.c_str(), client_zmq_type::ipc, nullptr,
                                             queue_mode_policy);
  ASSERT_TRUE(client->start({}));
  image_header other_version = test::test_header(W, H, 1);
  other_version.magic[13] = '8';
  ASSERT_TRUE(test::wait_until([&] {
    peer.send({bytes_of(other_version), payload_for(1)});
    return recorder.rejected_notices.load() > 0;
  }));
  EXPECT_GT(client->header_mismatch_count.load(), 0u);
  EXPECT_GT(client->last_header_mismatch_ns.load(), 0);
  peer.send({"short"});  // under 15 bytes: counted, not reported
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(recorder.count.load(), 0u);
  client->stop();
}

TEST(frame_link_malformed_rates, unusable_rates_are_delivered_and_counted_as_24) {
  const std::string stream = test::unique_name("kavo_rates");
  raw_peer peer(stream);
  test::frame_recorder recorder;
  auto client = std::make_shared<client_zmq>(recorder.pool, stream.c_str(), client_zmq_type::ipc, nullptr,
                                             queue_mode_policy);
  ASSERT_TRUE(client->start({}));
  struct rate_case {
    int32_t fps_value;
    double override_rate;
  };
  const rate_case cases[] = {{9, std::nan("")}, {-3, 0}, {9, -25}, {9, 1e300}, {1000, 0}, {9, INFINITY}};
  for (const auto& c : cases) {
    const size_t before = recorder.count.load();
    image_header h = test::test_header(W, H, 0);
    h.time = DBL_MIN;  // unset: the time comes from the timecode at the header's rate
    h.timecode = {0, 0, 1, 0};
    h.fps = static_cast<fps>(c.fps_value);
    h.fps_value = c.override_rate;
    ASSERT_TRUE(test::wait_until([&] {
      peer.send({bytes_of(h), payload_for(0)});
      return recorder.count.load() > before;
    }));
    EXPECT_EQ(recorder.snapshot().back().counted_time, 24.0) << c.fps_value << " " << c.override_rate;
  }
  client->stop();
}

TEST(frame_link_malformed_age, live_preview_drops_frames_older_than_the_age_budget) {
  const std::string stream = test::unique_name("kavo_age");
  raw_peer peer(stream);
  test::frame_recorder recorder;
  auto client = std::make_shared<client_zmq>(recorder.pool, stream.c_str(), client_zmq_type::ipc, nullptr,
                                             live_preview_policy);
  ASSERT_TRUE(client->start({}));
  ASSERT_TRUE(test::wait_until([&] {
    peer.send(good_frame(1));
    return recorder.count.load() > 0;
  }));
  image_header stale = test::test_header(W, H, 2);
  stale.send_time_us = wall_clock_now_us() - 150'000;
  peer.send({bytes_of(stale), payload_for(2)});
  std::this_thread::sleep_for(100ms);
  image_header unstamped = test::test_header(W, H, 3);  // no time stamp: never stale
  peer.send({bytes_of(unstamped), payload_for(3)});
  ASSERT_TRUE(test::wait_until([&] { return recorder.snapshot().back().time == 3.0; }));
  for (const auto& f : recorder.snapshot()) EXPECT_NE(f.time, 2.0);
  EXPECT_GE(client->dropped_frames(), 1u);
  client->stop();
}

}  // namespace
