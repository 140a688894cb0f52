// Whatever a peer sends, only well-formed frames are delivered and the subscriber keeps working.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>

#include <zmq.hpp>

#include "network/zmq/client_zmq.h"
#include "network/zmq/steady_time.h"
#include "network/zmq/zmq_endpoints.h"
#include "tests/network/frame_link_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {
using namespace kavo;
using namespace kavo::network;
using namespace std::chrono_literals;

// A small frame of 16 x 8 x 4 = 512 bytes. The log check for "511 bytes where the header announces
// 512" depends on these sizes.
constexpr uint32_t W = 16, H = 8;
constexpr size_t payload_bytes = W * H * 4;

// A raw ZeroMQ publisher that sends exactly the parts it is given, and removes its socket file.
class raw_peer {
 public:
  // The members are initialised in the order they are declared: the path before the bind that uses
  // it, and the context before the socket made from it.
  explicit raw_peer(const std::string& stream)
      : path(zmq_utils::id_to_ipc(stream.c_str())), socket(context, zmq::socket_type::pub) {
    socket.set(zmq::sockopt::linger, 0);
    socket.bind("ipc://" + path);
  }
  // The socket goes first, because closing a context waits until its sockets are closed. The file
  // is removed once nothing is bound to it.
  ~raw_peer() {
    socket.close();
    context.close();
    unlink(path.c_str());
  }
  // Every part but the last carries sndmore, so the parts travel as one message: header, payload,
  // audio. A single part is sent without the flag.
  void send(const std::vector<std::string>& parts) {
    for (size_t i = 0; i < parts.size(); ++i)
      socket.send(zmq::buffer(parts[i]), i + 1 < parts.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
  }
  // A part of `size` bytes that costs no memory: untouched anonymous pages, handed to ZeroMQ without a
  // copy (the subscriber's socket drops the connection after reading its length).
  void send_huge_part(size_t size) {
    void* pages = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // A fatal assertion returns from this function only; the calling test runs on.
    ASSERT_NE(pages, MAP_FAILED);
    // munmap needs the length, so the size itself travels in the hint pointer. ZeroMQ calls the
    // function when it is done with the pages, so they must not be unmapped here.
    zmq::message_t part(pages, size, [](void* data, void* hint) { munmap(data, reinterpret_cast<size_t>(hint)); },
                        reinterpret_cast<void*>(size));
    socket.send(part, zmq::send_flags::none);
  }

 private:
  const std::string path;
  zmq::context_t context;
  zmq::socket_t socket;
};

// The receive pool of a recorder that also notes the largest buffer it was asked for.
class measuring_pool final : public memory_pool {
 public:
  // Keeps a reference, so the wrapped pool has to outlive this one. Requests and returned buffers
  // pass straight through to it.
  explicit measuring_pool(memory_pool& inner_pool) : inner(inner_pool) {}
  int request(uint8_t** data, size_t size, uint8_t** audio, size_t audio_size, bool flag) override {
    size_t seen = largest.load();
    // Raises the maximum without a lock. A failed exchange loads the current value into seen, so
    // the loop ends once this request is stored or another is at least as large. With 512
    // recorded, a request for 500 never enters it.
    while (std::max(size, audio_size) > seen && !largest.compare_exchange_weak(seen, std::max(size, audio_size))) {
    }
    return inner.request(data, size, audio, audio_size, flag);
  }
  void finalize(int id, const image_header& header) override { inner.finalize(id, header); }
  void cancel(int id) override { inner.cancel(id); }
  // Atomic because the test reads it while the subscriber may be asking for buffers.
  std::atomic<size_t> largest{0};

 private:
  memory_pool& inner;
};

// Takes the header's raw bytes as they go on the wire. A smaller size cuts the header short, as
// the 1311-byte case does; a size beyond sizeof would read past the object.
std::string bytes_of(const image_header& h, size_t size = sizeof(image_header)) {
  return std::string(reinterpret_cast<const char*>(&h), size);
}

// The pattern holds for every length, so a payload of 511 or 513 bytes is wrong in its size alone.
std::string payload_for(uint64_t index, size_t size = payload_bytes) {
  std::vector<uint8_t> p(size);
  test::fill_payload(p, index);
  return std::string(p.begin(), p.end());
}

// Header time and payload come from the same index, which is what the recorder checks them
// against.
std::vector<std::string> good_frame(uint64_t index) {
  return {bytes_of(test::test_header(W, H, index)), payload_for(index)};
}

// One malformed message and the counters it has to move: kind selects the refusal counter, and
// rejected_header tells whether header_mismatch_count rises as well.
struct bad_message {
  const char* what;
  std::vector<std::string> parts;
  bool rejected_header;  // counts as a header mismatch
  frame_refusal kind;
};

// All cases share time 500, so a malformed frame that slips through can be recognised among those
// recorded. The order matters too: the first case of each kind is the one whose reason is logged
// in full.
std::vector<bad_message> bad_messages() {
  const uint64_t i = 500;
  // Starts from a fresh valid header each time, so a case differs from a good frame only in what
  // its change sets.
  const auto changed = [&](auto change) {
    image_header h = test::test_header(W, H, i);
    change(h);
    return bytes_of(h);
  };
  image_header with_audio = test::test_header(W, H, i);
  // Announces 64 bytes of audio, which one case leaves out and another sends as 63.
  with_audio.audio.size = 64;
  image_header wrong_version = test::test_header(W, H, i);
  // Index 13 is the last digit of "ImageHeader037", so the header now reads "ImageHeader036".
  wrong_version.magic[13] = '6';
  using enum frame_refusal;
  // The limit cases sit just past an edge where there is one: 67,108,865 is 64 MiB plus one byte.
  // The oversized claim comes to exactly 1 GiB, 8192 x 8192 pixels of 16 bytes, so it is refused
  // for its parts and not for the limits.
  return {
      {"short payload", {bytes_of(test::test_header(W, H, i)), payload_for(i, payload_bytes - 1)}, false, parts},
      {"long payload", {bytes_of(test::test_header(W, H, i)), payload_for(i, payload_bytes + 1)}, false, parts},
      {"missing payload", {bytes_of(test::test_header(W, H, i))}, false, parts},
      {"extra part", {bytes_of(test::test_header(W, H, i)), payload_for(i), "x"}, false, parts},
      {"missing audio part", {bytes_of(with_audio), payload_for(i)}, false, parts},
      {"short audio part", {bytes_of(with_audio), payload_for(i), std::string(63, 'a')}, false, parts},
      // 1,328 bytes that claim a 1 GiB frame: no buffer may be lent for what the message does not hold.
      {"oversized claim",
       {changed([](image_header& h) { h.width = h.height = 8192, h.pixel_format = pixel_format::RGBA32; }),
        std::string(16, 'p')},
       false,
       parts},
      {"wrong version", {bytes_of(wrong_version), payload_for(i)}, true, header},
      {"1311-byte header", {bytes_of(test::test_header(W, H, i), 1311), payload_for(i)}, true, header},
      {"1313-byte header", {bytes_of(test::test_header(W, H, i)) + "x", payload_for(i)}, true, header},
      {"empty message", {""}, true, header},
      {"width 0", {changed([](image_header& h) { h.width = 0; }), ""}, false, limits},
      {"height 32769", {changed([](image_header& h) { h.height = 32769; }), payload_for(i)}, false, limits},
      {"format 21", {changed([](image_header& h) { h.pixel_format = pixel_format::AJA_RGB12P; }), payload_for(i)}, false,
       limits},
      {"format -5", {changed([](image_header& h) { h.pixel_format = static_cast<pixel_format>(-5); }), payload_for(i)},
       false, limits},
      {"no bytes per pixel", {changed([](image_header& h) { h.bytes_per_pixel = 0; }), payload_for(i)}, false, limits},
      {"payload over 1 GiB",
       {changed([](image_header& h) { h.width = h.height = 32768, h.pixel_format = pixel_format::RGBA32; }), payload_for(i)},
       false,
       limits},
      {"audio over 64 MiB", {changed([](image_header& h) { h.audio.size = 67'108'865; }), payload_for(i), "a"}, false,
       limits},
  };
}

// The parameter picks the queue policy: true for live preview, false for queue mode.
class frame_link_malformed : public ::testing::TestWithParam<bool> {};

// Sends each malformed message followed by a good one and waits for the good one. Messages on one
// connection keep their order, so by then the bad one has been dealt with and its counters can be
// compared exactly.
TEST_P(frame_link_malformed, only_well_formed_frames_are_delivered) {
  const bool live = GetParam();
  test::log_capture log;
  const zmq_queue_policy policy = live ? live_preview_policy : queue_mode_policy;
  const std::string stream = test::unique_name("kavo_malformed");
  raw_peer peer(stream);
  test::frame_recorder recorder;
  measuring_pool pool(recorder.pool);
  auto client = std::make_shared<client_zmq>(pool, stream.c_str(), client_zmq_type::ipc, nullptr, policy);
  ASSERT_TRUE(client->start({}));
  // Until the subscription is through, a raw publisher's messages go nowhere.
  uint64_t next = 0;
  // The index rises with each attempt, so every warm-up frame has a time and payload of its own.
  ASSERT_TRUE(test::wait_until([&] {
    peer.send(good_frame(next++));
    return recorder.count.load() > 0;
  }));
  const size_t delivered_before = recorder.count.load();
  EXPECT_EQ(recorder.rejected_notices.load(), 0);

  uint64_t mismatches = 0;
  // The expected refusals per kind, built up alongside the messages sent.
  uint64_t refused[frame_refusal_kinds] = {};
  for (const auto& bad : bad_messages()) {
    // Each follow-up frame gets a time not used before, so finding it last in the record means
    // this very frame has arrived.
    const uint64_t good = 1000 + next++;
    peer.send(bad.parts);
    peer.send(good_frame(good));
    ASSERT_TRUE(test::wait_until([&] {
      const auto frames = recorder.snapshot();
      return !frames.empty() && frames.back().time == static_cast<double>(good);
    })) << bad.what;
    mismatches += bad.rejected_header;
    ++refused[static_cast<size_t>(bad.kind)];
    EXPECT_EQ(client->header_mismatch_count.load(), mismatches) << bad.what;
    // All kinds are compared after each case, so a refusal booked under the wrong kind shows up at
    // once.
    for (size_t k = 0; k < frame_refusal_kinds; ++k)
      EXPECT_EQ(client->refused_frames(static_cast<frame_refusal>(k)), refused[k]) << bad.what;
    // The pool takes a buffer back once the frame's delivery has returned, just after the recorder saw it.
    EXPECT_TRUE(test::wait_until([&] { return recorder.pool.free_slots() == 32; }))
        << bad.what << ": a lent buffer was not given back";
    // The largest good frame needs 512 bytes. A buffer requested on the strength of the header
    // alone would show here as up to 1 GiB.
    EXPECT_LE(pool.largest.load(), payload_bytes) << bad.what << ": a buffer larger than any message was asked for";
  }
  for (const auto& f : recorder.snapshot()) {
    EXPECT_NE(f.time, 500.0) << "a malformed frame was delivered";
    EXPECT_TRUE(f.payload_intact);
  }
  // One good frame followed each malformed message, so at least that many were added.
  EXPECT_GE(recorder.count.load(), delivered_before + bad_messages().size());
  EXPECT_EQ(recorder.rejected_notices.load(), 0) << "rejected headers are reported only before the first frame";
  if (live) {
    EXPECT_GT(client->dropped_frames(), 0u);
  }
  // Stopping writes the summary lines, so it has to come before the log is examined.
  client->stop();
  // Within the report period the log has the first refusal of each kind with its reason; the rest are
  // counted in one line when the subscriber stops.
  for (size_t k = 0; k < frame_refusal_kinds; ++k) {
    // The first refusal of a kind has its own line and the summary counts the rest: seven cases of
    // kind parts give one line and "6 more frames". The subtraction needs every kind to appear in
    // the table; with none, the unsigned value would wrap.
    const std::string kind = frame_refusal_name(static_cast<frame_refusal>(k));
    EXPECT_EQ(log.count("client_zmq: refused a frame (" + kind + "): "), 1u) << kind << "\n" << log.text();
    EXPECT_EQ(log.count("client_zmq: refused " + std::to_string(refused[k] - 1) + " more frames (" + kind + ")"), 1u)
        << kind << "\n" << log.text();
  }
  // This is the reason for the short payload, the first case of its kind. Putting another parts
  // case before it would change the logged text.
  EXPECT_TRUE(log.contains("a payload part of 511 bytes where the header announces 512")) << log.text();
  EXPECT_TRUE(log.contains("the header begins 'ImageHeader036', not 'ImageHeader037'")) << log.text();
}

// A part larger than the frame limits allow is dropped by the subscriber's socket before it is queued:
// nothing of it reaches the receive thread or the pool. libzmq ends the connection it came on for good,
// so the link falls silent and the watchdog's time-out has the owner subscribe anew, as after any
// lost publisher; the frames before and after the part arrive.
TEST_P(frame_link_malformed, an_oversized_part_is_dropped_before_it_is_queued) {
  const zmq_queue_policy policy = GetParam() ? live_preview_policy : queue_mode_policy;
  const std::string stream = test::unique_name("kavo_oversized");
  raw_peer peer(stream);
  test::frame_recorder recorder;
  measuring_pool pool(recorder.pool);
  std::atomic<bool> timed_out{false};
  auto client = std::make_shared<client_zmq>(pool, stream.c_str(), client_zmq_type::ipc, nullptr, policy);
  // The callback writes to a local of the test, which is declared before the client and so
  // outlives it.
  ASSERT_TRUE(client->start([&] { timed_out.store(true); }));
  uint64_t next = 0;
  ASSERT_TRUE(test::wait_until([&] {
    peer.send(good_frame(next++));
    return recorder.count.load() > 0;
  }));
  // One byte over the largest part the subscriber's socket accepts.
  peer.send_huge_part(max_frame_part_bytes + 1);
  // The peer sends nothing more, so the silence has to last until the watchdog fires; the wait
  // leaves ample room for that.
  ASSERT_TRUE(test::wait_until([&] { return timed_out.load(); }, 10s));
  // A lone part of this size would have counted as a header of the wrong length.
  EXPECT_EQ(client->header_mismatch_count.load(), 0u) << "the oversized part reached the receive thread";
  client->stop();

  // What the owner does on a time-out.
  auto replacement = std::make_shared<client_zmq>(pool, stream.c_str(), client_zmq_type::ipc, nullptr, policy);
  ASSERT_TRUE(replacement->start({}));
  // The recorder also holds the first client's frames, so only growth beyond this count proves
  // that the replacement receives.
  const size_t before = recorder.count.load();
  ASSERT_TRUE(test::wait_until([&] {
    peer.send(good_frame(1000 + next++));
    return recorder.count.load() > before;
  })) << "no frame arrived after the oversized part";
  for (const auto& f : recorder.snapshot()) EXPECT_TRUE(f.payload_intact);
  EXPECT_LE(pool.largest.load(), payload_bytes);
  replacement->stop();
}

// Runs every test of the suite in both modes, with the mode as the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(modes, frame_link_malformed, ::testing::Values(false, true),
                         [](const auto& test_info) { return test_info.param ? "live_preview" : "queue"; });

// Covers the one situation in which the owner is told of a rejected header: no frame has been
// delivered yet, so the notice is the only sign that a publisher is there.
TEST(frame_link_malformed_first, a_rejected_header_before_any_frame_is_reported_to_the_owner) {
  const std::string stream = test::unique_name("kavo_first_reject");
  raw_peer peer(stream);
  test::frame_recorder recorder;
  auto client = std::make_shared<client_zmq>(recorder.pool, stream.c_str(), client_zmq_type::ipc, nullptr,
                                             queue_mode_policy);
  ASSERT_TRUE(client->start({}));
  image_header other_version = test::test_header(W, H, 1);
  // Turns the last digit of the header's marker from 7 into 8.
  other_version.magic[13] = '8';
  // Sent repeatedly, since the messages before the subscription arrives are lost. The mismatch
  // count may therefore be above 1, and the check below asks only for more than 0.
  ASSERT_TRUE(test::wait_until([&] {
    peer.send({bytes_of(other_version), payload_for(1)});
    return recorder.rejected_notices.load() > 0;
  }));
  EXPECT_GT(client->header_mismatch_count.load(), 0u);
  EXPECT_GT(client->last_header_mismatch_ns.load(), 0);
  peer.send({"short"});  // under 15 bytes: counted, not reported
  // Nothing signals that the short message was handled, so the test allows it a fixed time before
  // checking that no frame was recorded.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(recorder.count.load(), 0u);
  client->stop();
}

// The keep-alive of a publisher that has sent nothing yet is a bare default header: not a frame, and not
// a refusal either.
TEST(frame_link_malformed_first, a_bare_keep_alive_is_neither_delivered_nor_refused) {
  const std::string stream = test::unique_name("kavo_bare_keep_alive");
  raw_peer peer(stream);
  test::frame_recorder recorder;
  auto client = std::make_shared<client_zmq>(recorder.pool, stream.c_str(), client_zmq_type::ipc, nullptr,
                                             queue_mode_policy);
  ASSERT_TRUE(client->start({}));
  image_header bare;
  bare.flags = to_bits(frame_flags::watchdog);
  // The client counts every arriving message here, delivered or not, which is how the test learns
  // that the bare header came in.
  const int64_t started = client->last_receive_ns.load();
  ASSERT_TRUE(test::wait_until([&] {
    peer.send({bytes_of(bare)});
    return client->last_receive_ns.load() > started;
  }));
  // A real frame afterwards shows that the link still works, and as the first one recorded it
  // proves that the keep-alive was not delivered before it.
  ASSERT_TRUE(test::wait_until([&] {
    peer.send(good_frame(3));
    return recorder.count.load() > 0;
  }));
  EXPECT_EQ(recorder.snapshot().front().time, 3.0);
  for (size_t k = 0; k < frame_refusal_kinds; ++k)
    EXPECT_EQ(client->refused_frames(static_cast<frame_refusal>(k)), 0u) << frame_refusal_name(static_cast<frame_refusal>(k));
  client->stop();
}

// A header with an unusable rate is still delivered, and its time is computed at 24 frames per
// second. One second of timecode then gives 1 x 24 = 24.0, which every case has to yield.
TEST(frame_link_malformed_rates, unusable_rates_are_delivered_and_counted_as_24) {
  const std::string stream = test::unique_name("kavo_rates");
  raw_peer peer(stream);
  test::frame_recorder recorder;
  auto client = std::make_shared<client_zmq>(recorder.pool, stream.c_str(), client_zmq_type::ipc, nullptr,
                                             queue_mode_policy);
  ASSERT_TRUE(client->start({}));
  // The rate code of the header and the explicit rate that goes with it, either of which can be
  // unusable.
  struct rate_case {
    int32_t fps_value;
    double override_rate;
  };
  // The explicit rates are not a number, negative, enormous and infinite; the two cases with 0
  // there have an odd rate code instead.
  const rate_case cases[] = {{9, std::nan("")}, {-3, 0}, {9, -25}, {9, 1e300}, {1000, 0}, {9, INFINITY}};
  for (const auto& c : cases) {
    const size_t before = recorder.count.load();
    image_header h = test::test_header(W, H, 0);
    h.time = DBL_MIN;  // unset: the time comes from the timecode at the header's rate
    h.timecode = {0, 0, 1, 0};
    // The cast puts in codes that may match no enumerator, as a peer could send them.
    h.fps = static_cast<fps>(c.fps_value);
    h.fps_value = c.override_rate;
    ASSERT_TRUE(test::wait_until([&] {
      // The recorder derives index 0 from the tiny unset time, so the payload for 0 is the
      // matching one.
      peer.send({bytes_of(h), payload_for(0)});
      return recorder.count.load() > before;
    }));
    EXPECT_EQ(recorder.snapshot().back().counted_time, 24.0) << c.fps_value << " " << c.override_rate;
  }
  client->stop();
}

// Sends a frame stamped 150 ms in the past between two without a stamp and expects only the
// unstamped ones to be recorded.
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
  // The stamp is wall-clock time in microseconds, so 150,000 of them make the frame 150 ms old
  // before it is even sent.
  stale.send_time_us = wall_clock_now_us() - 150'000;
  peer.send({bytes_of(stale), payload_for(2)});
  // Lets the stale frame be handled on its own before the next one is sent.
  std::this_thread::sleep_for(100ms);
  image_header unstamped = test::test_header(W, H, 3);  // no time stamp: never stale
  peer.send({bytes_of(unstamped), payload_for(3)});
  // Frame 3 was sent after the stale one on the same connection, so once it is recorded, the
  // absence of time 2 is final.
  ASSERT_TRUE(test::wait_until([&] { return recorder.snapshot().back().time == 3.0; }));
  for (const auto& f : recorder.snapshot()) EXPECT_NE(f.time, 2.0);
  EXPECT_GE(client->dropped_frames(), 1u);
  client->stop();
}

}  // namespace
