// Frames from publisher to subscriber: every frame, in order and intact, over each transport.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <thread>
#include <utility>

#include "network/zmq/client_zmq.h"
#include "network/zmq/server_zmq.h"
#include "network/zmq/zmq_endpoints.h"
#include "tests/network/frame_link_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {
using namespace kavo;
using namespace kavo::network;

enum class transport { ipc, tcp_fallback_with_ipc_blocked, tcp_primary };

const char* name_of(transport t) {
  switch (t) {
    case transport::ipc: return "ipc";
    case transport::tcp_fallback_with_ipc_blocked: return "tcp fallback";
    case transport::tcp_primary: return "tcp";
  }
  return "";
}

// Where the frames that did not arrive went: the subscriber counts each frame it does not deliver by
// cause, so what it never saw was lost on the way (in the publisher's socket or the transport).
std::string where_frames_went(const client_zmq& client, uint64_t sent, uint64_t arrived) {
  uint64_t counted = 0;
  std::string text;
  for (size_t k = 0; k < frame_refusal_kinds; ++k) {
    const auto kind = static_cast<frame_refusal>(k);
    counted += client.refused_frames(kind);
    text += std::string(" refused (") + frame_refusal_name(kind) + ") " +
            std::to_string(client.refused_frames(kind)) + ";";
  }
  const std::pair<frame_drop, const char*> causes[] = {
      {frame_drop::no_buffer, "no buffer"}, {frame_drop::stale, "stale"}, {frame_drop::superseded, "superseded"}};
  for (const auto& [cause, name] : causes) {
    counted += client.dropped_frames(cause);
    text += std::string(" dropped (") + name + ") " + std::to_string(client.dropped_frames(cause)) + ";";
  }
  const uint64_t unaccounted = sent - std::min(sent, arrived + counted);
  return text + " never reached the subscriber " + std::to_string(unaccounted);
}

class frame_link_delivery : public ::testing::TestWithParam<transport> {};

TEST_P(frame_link_delivery, delivers_every_frame_in_order_and_intact) {
  const transport mode = GetParam();
  const std::string stream = mode == transport::tcp_primary ? std::to_string(test::free_loopback_port())
                                                            : test::unique_name("kavo_delivery");
  const std::string fallback = std::to_string(test::free_loopback_port());
  const std::string ipc_path = zmq_utils::id_to_ipc(stream.c_str());
  if (mode == transport::tcp_fallback_with_ipc_blocked) std::ofstream(ipc_path) << "not a socket";

  const auto server_type = mode == transport::tcp_primary ? server_zmq_type::tcp : server_zmq_type::ipc;
  const auto client_type = mode == transport::tcp_primary ? client_zmq_type::tcp : client_zmq_type::ipc;
  server_zmq server(stream.c_str(), server_type, server_zmq_client_tracking::none,
                    mode == transport::tcp_primary ? nullptr : fallback.c_str(), queue_mode_policy);
  switch (mode) {
    case transport::ipc: {
      EXPECT_EQ(server.bound_endpoint(), "ipc://" + ipc_path);
      struct stat info {};
      ASSERT_EQ(stat(ipc_path.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0600u) << "the socket is for its owner only";
      break;
    }
    case transport::tcp_fallback_with_ipc_blocked:
      EXPECT_EQ(server.bound_endpoint(), "tcp://127.0.0.1:" + fallback);
      break;
    case transport::tcp_primary: EXPECT_EQ(server.bound_endpoint(), "tcp://127.0.0.1:" + stream); break;
  }

  test::frame_recorder recorder;
  auto client = std::make_shared<client_zmq>(recorder.pool, stream.c_str(), client_type,
                                             mode == transport::tcp_primary ? nullptr : fallback.c_str(),
                                             queue_mode_policy);
  ASSERT_TRUE(client->start({}));
  // The first keep-alive tells that the subscription has reached the publisher.
  const int64_t started = client->last_receive_ns.load();
  ASSERT_TRUE(test::wait_until([&] { return client->last_receive_ns.load() > started; }));

  constexpr uint64_t frame_count = 1000;
  constexpr uint32_t width = 64, height = 32;
  std::vector<uint8_t> payload(width * height * 4);
  std::vector<uint8_t> audio(480 * 2 * 2);
  for (uint64_t i = 0; i < frame_count; ++i) {
    // A host sends at the pace of its renders. The publisher drops what exceeds the high-water mark,
    // and ZeroMQ may accept far fewer messages than the mark (its own documentation says 60-70 %
    // fewer): the test keeps well within that.
    ASSERT_TRUE(test::wait_until([&] { return recorder.live_frames().size() + 8 > i; }));
    image_header h = test::test_header(width, height, i);
    test::fill_payload(payload, i);
    if (i % 10 == 0) {
      test::fill_payload(audio, i + 1000);
      h.audio.size = audio.size();
      h.audio.frames = 480;
      h.audio.channels = 2;
      h.audio.bits_per_sample = 16;
      h.audio.sample_rate = 48000;
      server.send_data(h, payload.data(), payload.size(), audio.data(), audio.size());
    } else {
      server.send_data(h, payload.data(), payload.size());
    }
  }
  const bool all_arrived = test::wait_until([&] { return recorder.live_frames().size() >= frame_count; });
  client->stop();
  server.stop();

  const auto frames = recorder.live_frames();
  if (!all_arrived) {
    std::string missing;
    for (uint64_t i = 0, next = 0; i < frame_count; ++i) {
      if (next < frames.size() && frames[next].time == static_cast<double>(i))
        ++next;
      else
        missing += std::to_string(i) + " ";
    }
    FAIL() << name_of(mode) << ": " << frames.size() << " of " << frame_count << " arrived; missing " << missing
           << ";" << where_frames_went(*client, frame_count, frames.size());
  }
  for (uint64_t i = 0; i < frame_count; ++i) {
    ASSERT_EQ(frames[i].time, static_cast<double>(i)) << name_of(mode);
    ASSERT_TRUE(frames[i].payload_intact) << "frame " << i;
    ASSERT_TRUE(frames[i].audio_intact) << "frame " << i;
  }
  EXPECT_EQ(recorder.pool.free_slots(), 32);
  if (mode == transport::tcp_fallback_with_ipc_blocked) {
    std::ifstream blocked(ipc_path);
    std::string text;
    std::getline(blocked, text);
    EXPECT_EQ(text, "not a socket") << "the publisher must not remove what is not its socket";
  }
  std::remove(ipc_path.c_str());
}

INSTANTIATE_TEST_SUITE_P(transports, frame_link_delivery,
                         ::testing::Values(transport::ipc, transport::tcp_fallback_with_ipc_blocked,
                                           transport::tcp_primary),
                         [](const auto& test_info) {
                           std::string n = name_of(test_info.param);
                           for (char& c : n)
                             if (c == ' ') c = '_';
                           return n;
                         });

// A sender faster than the publisher's socket takes in how much its subscriber has read (libzmq does
// so at most once a millisecond while it sends) to a subscriber that keeps up: the queues hold a few
// frames, and not one is lost.
TEST(frame_link_delivery_rate, a_fast_sender_loses_no_frame_while_the_queues_are_near_empty) {
  const std::string stream = test::unique_name("kavo_fast");
  auto server = test::ipc_server(stream);
  test::frame_recorder recorder;
  auto client = test::subscribed_ipc_client(recorder.pool, stream);
  ASSERT_NE(client, nullptr);

  // Many small frames, each sent as soon as fewer than 8 are on the way (a yielding poll, so the
  // sender goes on the moment the subscriber catches up). A publisher that took the queue for full
  // lost them in bursts, each beginning where the connection had read a multiple of half the
  // high-water mark.
  constexpr uint64_t frame_count = 20000;
  constexpr uint32_t width = 8, height = 4;
  std::vector<uint8_t> payload(width * height * 4);
  for (uint64_t i = 0; i < frame_count; ++i) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (recorder.count.load() + 8 <= i && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    ASSERT_GT(recorder.count.load() + 8, i)
        << "frame " << i << ";" << where_frames_went(*client, i, recorder.live_frames().size());
    test::fill_payload(payload, i);
    server->send_data(test::test_header(width, height, i), payload.data(), payload.size());
  }
  const bool all_arrived = test::wait_until([&] { return recorder.live_frames().size() >= frame_count; });
  client->stop();
  server->stop();
  const auto frames = recorder.live_frames();
  ASSERT_TRUE(all_arrived) << frames.size() << " of " << frame_count << " arrived;"
                           << where_frames_went(*client, frame_count, frames.size());
  for (uint64_t i = 0; i < frame_count; ++i) ASSERT_EQ(frames[i].time, static_cast<double>(i));
}

// A receive pool that lends nothing: each frame is counted as dropped for want of a buffer, and the log
// says so without a line per frame.
TEST(frame_link_delivery_rate, frames_the_pool_has_no_buffer_for_are_counted_and_reported) {
  const std::string stream = test::unique_name("kavo_nobuf");
  test::test_log_path();
  auto server = test::ipc_server(stream);
  std::atomic<int> delivered{0};
  tools::slot_pool no_slots([&](const tools::received_frame&) { delivered.fetch_add(1); }, {}, 0);
  auto client = test::subscribed_ipc_client(no_slots, stream);
  ASSERT_NE(client, nullptr);
  // The keep-alive that told of the subscription found no buffer either; the frames come after it.
  const uint64_t before = client->dropped_frames(frame_drop::no_buffer);
  std::vector<uint8_t> payload(64 * 32 * 4);
  for (uint64_t i = 0; i < 20; ++i) {
    test::fill_payload(payload, i);
    server->send_data(test::test_header(64, 32, i), payload.data(), payload.size());
  }
  EXPECT_TRUE(test::wait_until([&] { return client->dropped_frames(frame_drop::no_buffer) >= before + 20; }))
      << client->dropped_frames(frame_drop::no_buffer) - before << " of 20 counted";
  client->stop();
  server->stop();
  EXPECT_EQ(delivered.load(), 0);
  EXPECT_EQ(client->dropped_frames(), client->dropped_frames(frame_drop::no_buffer));
  const std::string log = test::read_test_log();
  const std::string line = "client_zmq: the receive pool lent no buffer; dropped ";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line), log.rfind(line)) << "one line within the report period:\n" << log;
}

TEST(frame_link, live_preview_delivers_only_recent_frames_and_reports_the_dropped_ones) {
  setenv("KAVO_ZMQ_LIVE_PREVIEW", "1", 1);
  const auto policy = zmq_queue_policy::from_environment();
  ASSERT_EQ(policy.live_preview, 1u);
  const std::string stream = test::unique_name("kavo_live");
  test::test_log_path();

  server_zmq server(stream.c_str(), server_zmq_type::ipc, server_zmq_client_tracking::none, nullptr, policy);
  std::atomic<size_t> seen{0};
  std::mutex lock;
  std::vector<double> times;
  tools::slot_pool pool([&](const tools::received_frame& f) {
    if (has_flag(f.header.flags, frame_flags::watchdog)) return;
    EXPECT_NE(f.header.send_time_us, 0u) << "live preview stamps every frame";
    std::this_thread::sleep_for(std::chrono::milliseconds(8));  // a slow owner
    std::lock_guard guard(lock);
    times.push_back(f.header.time);
    seen.store(times.size());
  });
  auto client = std::make_shared<client_zmq>(pool, stream.c_str(), client_zmq_type::ipc, nullptr, policy);
  ASSERT_TRUE(client->start({}));
  const int64_t started = client->last_receive_ns.load();
  ASSERT_TRUE(test::wait_until([&] { return client->last_receive_ns.load() > started; }));

  // A sender faster than its owner: one frame a millisecond against eight milliseconds per frame. Small
  // frames keep the sender fast under a sanitizer on a loaded machine as well.
  constexpr uint64_t frame_count = 400;
  std::vector<uint8_t> payload(64 * 32 * 4);
  for (uint64_t i = 0; i < frame_count; ++i) {
    test::fill_payload(payload, i);
    server.send_data(test::test_header(64, 32, i), payload.data(), payload.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // What arrives last is one of the newest frames: nothing waits in a backlog (a queue would hold
  // hundreds).
  ASSERT_TRUE(test::wait_until([&] {
    std::lock_guard guard(lock);
    return !times.empty() && times.back() + 32 >= frame_count;
  }));
  client->stop();
  server.stop();
  unsetenv("KAVO_ZMQ_LIVE_PREVIEW");

  std::lock_guard guard(lock);
  EXPECT_LT(times.size(), frame_count);
  for (size_t i = 1; i < times.size(); ++i) EXPECT_LT(times[i - 1], times[i]);
  const std::string expected = "client_zmq live preview: dropped=" + std::to_string(client->dropped_frames()) +
                               " hwm=3 age_budget_ms=100";
  EXPECT_NE(test::read_test_log().find(expected), std::string::npos) << expected;
  EXPECT_GT(client->dropped_frames(), 0u);
}

}  // namespace
