// The TCP frame transport: a server streaming to clients that join early and late, how either end
// handles a stream it cannot trust, and how both end.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "network/tcp/client.h"
#include "network/tcp/server.h"
#include "network/wire/frame_limits.h"
#include "tests/network/frame_link_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait_until.h"

namespace {
using namespace kavo;
using namespace kavo::network;
using namespace std::chrono_literals;

// The payload is sized for the default 64 x 48 at four bytes a pixel, 12288 bytes. Whoever changes
// width or height must resize it too, because the server drops a frame whose buffer is shorter
// than its header says.
struct frame_source {
  uint32_t width = 64, height = 48;
  std::vector<uint8_t> payload = std::vector<uint8_t>(64 * 48 * 4);
  std::vector<uint8_t> audio;

  // Every seventh frame carries audio, so both shapes of frame pass through the stream.
  void send(server& to, uint64_t index) {
    image_header h = test::test_header(width, height, index);
    test::fill_payload(payload, index);
    // Frames 3, 10, 17 and so on carry audio. Its length varies with the index, 603 bytes for
    // frame 3 and 610 for frame 10, and the fill is offset by 1000 to differ from the payload's.
    if (index % 7 == 3) {
      audio.resize(600 + index % 50);
      test::fill_payload(audio, index + 1000);
      h.audio.size = audio.size();
      to.send_data(h, payload.data(), payload.size(), audio.data(), audio.size());
    } else {
      to.send_data(h, payload.data(), payload.size());
    }
  }
};

// Members are destroyed in reverse order, so `link` is released while the pool and the counter it
// refers to still exist.
struct tcp_receiver {
  test::frame_recorder recorder;
  std::atomic<int> timeouts{0};
  std::shared_ptr<client> link;

  bool start(uint16_t port) {
    link = std::make_shared<client>(recorder.pool, "127.0.0.1", port);
    // The callback counts how often the stream ended. It captures `this`, so the receiver must
    // stay in place while the link runs.
    return link->start([this] { timeouts.fetch_add(1); });
  }
};

// A hand-driven peer on loopback for streams that the server would never send.
class raw_peer {
 public:
  raw_peer() { listener = test::listen_on_loopback(port); }
  ~raw_peer() {
    if (connection >= 0) close(connection);
    close(listener);
  }
  bool accept_one() {
    connection = accept(listener, nullptr, nullptr);
    return connection >= 0;
  }
  void write_bytes(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // send may take fewer bytes than it is given, so the loop moves on by what was accepted.
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; the signal would
    // otherwise end the test process.
    while (size != 0) {
      const ssize_t sent = send(connection, bytes, size, MSG_NOSIGNAL);
      if (sent <= 0) return;
      bytes += sent;
      size -= static_cast<size_t>(sent);
    }
  }
  // Header and payload follow each other with nothing in between. No audio is written, so a
  // well-formed frame needs an audio size of 0 in its header.
  void write_frame(const image_header& h, const std::vector<uint8_t>& payload) {
    write_bytes(&h, sizeof(h));
    write_bytes(payload.data(), payload.size());
  }
  void hang_up() {
    close(connection);
    // Keeps the destructor from closing the same descriptor number a second time, when it may
    // already belong to another socket.
    connection = -1;
  }

  uint16_t port = 0;

 private:
  int listener = -1;
  int connection = -1;
};

// Lets the sender run at most a few frames ahead of a receiver, so that no frame is lost to a full
// connection and every one can be checked.
void wait_for(const tcp_receiver& r, size_t frames) {
  ASSERT_TRUE(test::wait_until([&] { return r.recorder.count.load() >= frames; })) << "stuck at " << r.recorder.count.load();
}

// Both ends of the range are included: 101 to 999 needs 899 frames. A frame's time carries its
// index, which shows gaps, repeats and reordering.
void expect_intact_sequence(const std::vector<test::received>& frames, uint64_t first, uint64_t last) {
  // This stops the function on a wrong count, which keeps the index below within the vector.
  ASSERT_EQ(frames.size(), last - first + 1);
  for (uint64_t i = first; i <= last; ++i) {
    const test::received& f = frames[i - first];
    EXPECT_EQ(f.time, static_cast<double>(i));
    EXPECT_TRUE(f.payload_intact) << "frame " << i;
    EXPECT_TRUE(f.audio_intact) << "frame " << i;
    EXPECT_EQ(f.size, 64u * 48u * 4u);
  }
}

TEST(tcp_frame_stream, streams_every_frame_to_an_early_and_a_late_client_and_stops_promptly) {
  const uint16_t port = kavo::test::free_loopback_port();
  server sender(port);
  frame_source source;
  tcp_receiver early, late;
  ASSERT_TRUE(early.start(port));
  // Without this wait, frame 0 could be sent before the server knows of the client, and the
  // sequence would start too late.
  ASSERT_TRUE(test::wait_until([&] { return sender.has_clients(); }));

  constexpr uint64_t frames = 1000;
  constexpr uint64_t late_join = 100;
  for (uint64_t i = 0; i < frames; ++i) {
    // Before frame 10 goes out, the early client must have 6 frames, so four at most are still on
    // their way.
    if (i > 4) wait_for(early, i - 4);
    // The late client's count includes the cached frame. Before frame 105 it must hold 105 - 100 -
    // 4 + 1 = 2 frames, the cached one and frame 101.
    if (i > late_join + 4) wait_for(late, i - late_join - 4 + 1);
    source.send(sender, i);
    if (i == late_join) {
      wait_for(early, late_join + 1);
      ASSERT_TRUE(late.start(port));
      wait_for(late, 1);  // the cached frame, before any live one
    }
  }
  wait_for(early, frames);
  // One cached frame and the live frames 101 to 999 make 1 + 899 = 900.
  wait_for(late, 1 + (frames - 1 - late_join));

  expect_intact_sequence(early.recorder.snapshot(), 0, frames - 1);
  std::vector<test::received> joined = late.recorder.snapshot();
  ASSERT_FALSE(joined.empty());
  EXPECT_EQ(joined.front().time, 0.0);  // the first frame, from the server's cache
  EXPECT_TRUE(joined.front().payload_intact);
  // The cached frame stands outside the live sequence, which must then run from 101 without a gap.
  joined.erase(joined.begin());
  expect_intact_sequence(joined, late_join + 1, frames - 1);

  const auto before = std::chrono::steady_clock::now();
  sender.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  // The server going away ends each client's stream once.
  EXPECT_TRUE(test::wait_until([&] { return early.timeouts.load() == 1 && late.timeouts.load() == 1; }));
  // Leaves time for a wrong second callback to show up before the count is checked again.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(early.timeouts.load(), 1);
  early.link->stop();
  late.link->stop();
  // All 32 slots being free means that no buffer lent to the client was kept.
  EXPECT_EQ(early.recorder.pool.free_slots(), 32);
}

TEST(tcp_frame_stream, stop_returns_promptly_and_only_once) {
  const uint16_t port = kavo::test::free_loopback_port();
  // The second round binds the same port, so the first server must have released it. In both
  // rounds stop() is called twice, and the destructor still runs after that.
  for (const bool with_client : {false, true}) {
    auto sender = std::make_unique<server>(port);
    tcp_receiver idle;
    if (with_client) {
      ASSERT_TRUE(idle.start(port));
      ASSERT_TRUE(test::wait_until([&] { return sender->has_clients(); }));
    }
    const auto before = std::chrono::steady_clock::now();
    sender->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s) << "with a client: " << with_client;
    sender->stop();
    EXPECT_FALSE(sender->has_clients());
    sender.reset();
    if (with_client) idle.link->stop();
  }
}

TEST(tcp_frame_stream, serves_loopback_only_unless_told_otherwise) {
  const uint16_t port = kavo::test::free_loopback_port();
  server sender(port);
  // Had the server bound the any-address, this port would be taken on every local address.
  const int other = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.2", &address.sin_addr);
  EXPECT_EQ(bind(other, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << std::strerror(errno);
  close(other);
}

TEST(tcp_frame_stream, has_clients_follows_connections) {
  const uint16_t port = kavo::test::free_loopback_port();
  server sender(port);
  EXPECT_FALSE(sender.has_clients());
  tcp_receiver r;
  ASSERT_TRUE(r.start(port));
  ASSERT_TRUE(test::wait_until([&] { return sender.has_clients(); }));  // connected, nothing received yet
  r.link->stop();
  frame_source source;
  // A send reaches the closed socket and the connection is dropped.
  EXPECT_TRUE(test::wait_until([&] {
    // The first send to a closed peer can still succeed, because the error appears once the peer's
    // reset has come back. Sending is therefore repeated inside the poll.
    source.send(sender, 1);
    std::this_thread::sleep_for(5ms);
    return !sender.has_clients();
  }));
}

TEST(tcp_frame_stream, a_frame_whose_buffers_are_shorter_than_its_header_is_dropped) {
  test::test_log_path();
  const uint16_t port = kavo::test::free_loopback_port();
  server sender(port);
  tcp_receiver r;
  ASSERT_TRUE(r.start(port));
  ASSERT_TRUE(test::wait_until([&] { return sender.has_clients(); }));
  frame_source source;

  image_header short_payload = test::test_header(64, 48, 1);
  // Three bad frames come before the good one: a payload one byte short, 4096 announced bytes of
  // audio with no buffer, and the same with a buffer of 100 bytes.
  sender.send_data(short_payload, source.payload.data(), source.payload.size() - 1);
  image_header audio_without_bytes = test::test_header(64, 48, 2);
  audio_without_bytes.audio.size = 4096;
  sender.send_data(audio_without_bytes, source.payload.data(), source.payload.size());
  sender.send_data(audio_without_bytes, source.payload.data(), source.payload.size(), source.payload.data(), 100);
  source.send(sender, 5);

  wait_for(r, 1);
  // The wait above would also be satisfied by a bad frame, so the rest get time to arrive before
  // the count must be exactly 1.
  std::this_thread::sleep_for(50ms);
  const auto frames = r.recorder.snapshot();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].time, 5.0);
  EXPECT_TRUE(frames[0].payload_intact);
  EXPECT_TRUE(sender.get_cache_data().size() == source.payload.size());  // the cache took the good frame
  EXPECT_NE(test::read_test_log().find("server::send_data frame size in bytes mismatch!"), std::string::npos);
  r.link->stop();
}

TEST(tcp_frame_stream, a_header_out_of_bounds_closes_the_connection) {
  struct row {
    const char* what;
    // Each row spoils one field of an otherwise valid header, so a failing row points at a single
    // check.
    void (*spoil)(image_header&);
  } rows[] = {
      {"no magic", [](image_header& h) { h.magic[0] = 'X'; }},
      {"width 0", [](image_header& h) { h.width = 0; }},
      {"too tall", [](image_header& h) { h.height = max_frame_dimension + 1; }},
      {"unknown format", [](image_header& h) { h.pixel_format = static_cast<pixel_format>(99); }},
      {"audio beyond the bound", [](image_header& h) { h.audio.size = max_audio_bytes + 1; }},
  };
  for (const row& r : rows) {
    raw_peer peer;
    tcp_receiver receiver;
    // accept_one() blocks until the client connects, so the peer runs on its own thread while the
    // client starts on this one.
    std::thread serve([&] {
      if (!peer.accept_one()) return;
      std::vector<uint8_t> payload(16 * 8 * 4);
      test::fill_payload(payload, 0);
      // A good frame goes first. The final count of 1 then shows both that the stream worked and
      // that the bad frame was refused.
      peer.write_frame(test::test_header(16, 8, 0), payload);
      image_header bad = test::test_header(16, 8, 1);
      r.spoil(bad);
      peer.write_frame(bad, payload);
      std::this_thread::sleep_for(300ms);  // the client must end the connection itself
    });
    ASSERT_TRUE(receiver.start(peer.port)) << r.what;
    EXPECT_TRUE(test::wait_until([&] { return receiver.timeouts.load() == 1; }, 2s)) << r.what;
    serve.join();
    EXPECT_EQ(receiver.recorder.count.load(), 1u) << r.what;
    EXPECT_EQ(receiver.recorder.pool.free_slots(), 32) << r.what;
    receiver.link->stop();
  }
}

// Lends nothing for the first `refusals` requests, then behaves like the slot pool.
class refusing_pool final : public memory_pool {
 public:
  refusing_pool(memory_pool& inner, int refusals) : next(inner), left(refusals) {}
  int request(uint8_t** data, size_t size, uint8_t** audio, size_t audio_size, bool flag) override {
    // fetch_sub returns the value before the subtraction. With 2 refusals the first requests see 2
    // and 1 and get -1, and the third sees 0 and reaches the inner pool. With 0 refusals the class
    // just counts cancels.
    if (left.fetch_sub(1) > 0) return -1;
    return next.request(data, size, audio, audio_size, flag);
  }
  void finalize(int id, const image_header& header) override { next.finalize(id, header); }
  void cancel(int id) override {
    cancelled.fetch_add(1);
    next.cancel(id);
  }
  std::atomic<int> cancelled{0};

 private:
  memory_pool& next;
  std::atomic<int> left;
};

TEST(tcp_frame_stream, a_frame_without_a_buffer_is_skipped_and_the_stream_stays_in_step) {
  const uint16_t port = kavo::test::free_loopback_port();
  server sender(port);
  test::frame_recorder recorder;
  refusing_pool pool(recorder.pool, 2);
  auto link = std::make_shared<client>(pool, "127.0.0.1", port);
  ASSERT_TRUE(link->start([] {}));
  ASSERT_TRUE(test::wait_until([&] { return sender.has_clients(); }));
  frame_source source;
  // Frames 0 and 1 get no buffer, so 2, 3 and 4 are recorded. The client must still read the
  // refused frames' bytes off the connection, or it would take the middle of a payload for the
  // next header.
  for (uint64_t i = 0; i < 5; ++i) source.send(sender, i);  // frame 3 carries audio
  ASSERT_TRUE(test::wait_until([&] { return recorder.count.load() == 3; }));
  const auto frames = recorder.snapshot();
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].time, static_cast<double>(i + 2));
    EXPECT_TRUE(frames[i].payload_intact && frames[i].audio_intact);
  }
  link->stop();
}

TEST(tcp_frame_stream, a_stream_cut_inside_a_frame_gives_the_buffer_back) {
  for (const bool with_callback : {true, false}) {
    raw_peer peer;
    test::frame_recorder recorder;
    refusing_pool pool(recorder.pool, 0);
    std::atomic<int> timeouts{0};
    auto link = std::make_shared<client>(pool, "127.0.0.1", peer.port);
    std::function<void()> on_timeout;
    if (with_callback) on_timeout = [&] { timeouts.fetch_add(1); };
    std::thread serve([&] {
      if (!peer.accept_one()) return;
      // The header promises 16 * 8 * 4 = 512 bytes and 256 are sent, so the client has borrowed a
      // buffer that it cannot fill.
      std::vector<uint8_t> payload(16 * 8 * 4 / 2);
      const image_header h = test::test_header(16, 8, 0);
      peer.write_bytes(&h, sizeof(h));
      peer.write_bytes(payload.data(), payload.size());
      std::this_thread::sleep_for(50ms);
      peer.hang_up();
    });
    // An empty callback is simply not called.
    ASSERT_TRUE(link->start(on_timeout));
    serve.join();
    // The cancel is the sign of the end that both rounds share, since the second has no callback
    // to count.
    EXPECT_TRUE(test::wait_until([&] { return pool.cancelled.load() == 1; }, 2s));
    if (with_callback) {
      EXPECT_TRUE(test::wait_until([&] { return timeouts.load() == 1; }, 2s));
    }
    EXPECT_EQ(recorder.count.load(), 0u);
    EXPECT_EQ(recorder.pool.free_slots(), 32);
    link->stop();
  }
}

TEST(tcp_frame_stream, a_client_that_cannot_connect_reports_false) {
  const uint16_t port = kavo::test::free_loopback_port();  // nothing listens there
  tcp_receiver r;
  EXPECT_FALSE(r.start(port));
  // Stopping must also be allowed after a start that failed.
  r.link->stop();
}

}  // namespace
