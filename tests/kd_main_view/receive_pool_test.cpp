// The receive pool that the frame link's subscriber fills: 32 slots lent and given back, finalised
// frames handed on with their payload (the received bytes themselves, on the link too), audio never
// passed on, and the memory pool whole afterwards.
#include "KavoDisplayCommon/main_view/mem_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "network/zmq/client_zmq.h"
#include "network/zmq/server_zmq.h"
#include "system/memory/adopted_ranges.h"
#include "tests/kd_main_view/main_view_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {
using kavo::network::fps;
using kavo::network::image_header;
using kavo::system::range;

// A frame as the pool's callback received it. The range is a reference that still has to be given
// back exactly once by whoever holds the record.
struct delivery {
  range data;
  image_header header;
};

class receive_pool : public ::testing::Test {
 protected:
  void SetUp() override { kd::test::shared_memory_pool(); }
  // Gives back what the test left in delivered, then checks the memory pool. A test that gives a
  // payload back itself must clear delivered first, or the range would be given back twice here.
  // The pool member is destroyed only after this, so a test also has to cancel the slots it still
  // has lent.
  void TearDown() override {
    for (const delivery& d : delivered) kd::test::shared_memory_pool().give_back(d.data);
    EXPECT_TRUE(kd::test::memory_pool_whole());
  }

  // Requests a slot and returns its id, or the pool's negative answer when it is refused. The
  // audio pointer is checked only when audio was asked for.
  int lend(size_t size, size_t audio_size = 0) {
    uint8_t* data = nullptr;
    uint8_t* audio = nullptr;
    const int id = pool.request(&data, size, &audio, audio_size, false);
    if (id >= 0) {
      EXPECT_NE(data, nullptr);
      if (audio_size != 0) {
        EXPECT_NE(audio, nullptr);
      }
      // Writes the whole lent range and leaves a mark by which a delivered payload can be
      // recognised.
      std::memset(data, 0x5a, size);
    }
    return id;
  }

  // Declared before the pool, so it is destroyed after it: the callback below writes into this
  // vector and must not outlive it.
  std::vector<delivery> delivered;
  // Only the range is stored, not the bytes. There is no lock because the tests of this fixture
  // call finalize on their own thread.
  kd::mem_pool pool{[this](range data, const image_header& header) { delivered.push_back({data, header}); }};
};

TEST_F(receive_pool, lends_32_slots_then_refuses_each_further_request_with_a_log_line) {
  std::set<int> ids;
  // A slot lent twice would make the set smaller than 32, so the comparison below checks for
  // duplicates as well as for the range 0 to 31.
  for (int i = 0; i < 32; ++i) ids.insert(lend(64));
  EXPECT_EQ(ids, (std::set<int>{0, 1, 2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}));
  EXPECT_EQ(pool.free_slots(), 0u);
  kavo::test::log_capture log;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lend(64), -1);
  EXPECT_EQ(log.count("No buffers available"), 3u);
  for (int id : ids) pool.cancel(id);
  EXPECT_EQ(pool.free_slots(), 32u);
}

// The ids are -1, which a refused request returns, 32, the first one past the last slot, and one
// far outside. A slot is lent meanwhile, so the free count must stay at 31 and not merely at full.
TEST_F(receive_pool, finalize_of_an_id_outside_the_slots_changes_nothing) {
  const int lent = lend(64, 32);
  for (int id : {-1, 32, 1000}) pool.finalize(id, kd::test::frame_header(1));
  EXPECT_TRUE(delivered.empty());
  EXPECT_EQ(pool.free_slots(), 31u);
  pool.cancel(lent);
}

TEST_F(receive_pool, finalize_hands_the_payload_on_gives_the_audio_back_and_frees_the_slot) {
  const int id = lend(64, 32);
  pool.finalize(id, kd::test::frame_header(7));
  // An assertion that ends the test, because the lines below index the first delivery.
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].data.size, 64u);
  // Byte 63 is the last of the 64 that lend filled.
  EXPECT_EQ(static_cast<uint8_t*>(delivered[0].data.data)[63], 0x5a);
  EXPECT_EQ(delivered[0].header.time, 7.0);
  EXPECT_EQ(pool.free_slots(), 32u);
  EXPECT_EQ(kd::test::tags_in_use().size(), 1u);  // the payload only: the audio went back
}

TEST_F(receive_pool, cancel_gives_payload_and_audio_back) {
  pool.cancel(lend(64, 32));
  EXPECT_TRUE(delivered.empty());
  EXPECT_EQ(pool.free_slots(), 32u);
  EXPECT_TRUE(kd::test::tags_in_use().empty());
}

// With no callback there is nobody to take the payload over, so finalize itself has to give it
// back. The test never calls give_back, and the pool must still be whole.
TEST(receive_pool_without_callback, finalize_gives_the_payload_back) {
  kd::test::shared_memory_pool();
  kd::mem_pool pool{nullptr};
  uint8_t* data = nullptr;
  uint8_t* audio = nullptr;
  pool.finalize(pool.request(&data, 64, &audio, 32, false), kd::test::frame_header(1));
  EXPECT_EQ(pool.free_slots(), 32u);
  EXPECT_TRUE(kd::test::memory_pool_whole());
}

// A payload as the subscriber holds it, in a block of its own that counts its releases.
struct received_block {
  std::vector<uint8_t> bytes;
  int releases = 0;

  // The pool keeps both the byte pointer and this block's address as the owner, so the block must
  // stay where it is until its release has been counted. The release function captures nothing and
  // finds the block through the owner pointer.
  kavo::network::received_bytes handed() {
    return {bytes.data(), bytes.size(), [](void* owner) { ++static_cast<received_block*>(owner)->releases; }, this};
  }
};

TEST_F(receive_pool, an_adopted_payload_goes_on_uncopied_and_back_to_its_owner_after_the_last_reference) {
  received_block block{std::vector<uint8_t>(4096)};
  // Since 7 is odd, any 256 neighbouring bytes all differ. Byte 37, for example, holds 259 - 256 =
  // 3.
  for (size_t i = 0; i < block.bytes.size(); ++i) block.bytes[i] = static_cast<uint8_t>(i * 7);
  uint8_t* data = nullptr;
  uint8_t* audio = nullptr;
  const int id = pool.adopt(block.handed(), &data, &audio, 32, false);
  ASSERT_GE(id, 0);
  EXPECT_EQ(data, block.bytes.data());
  EXPECT_NE(audio, nullptr);
  pool.finalize(id, kd::test::frame_header(3));
  ASSERT_EQ(delivered.size(), 1u);
  // The test takes over the reference and empties delivered, so that TearDown does not give the
  // same range back again.
  const range frame = delivered[0].data;
  delivered.clear();
  EXPECT_EQ(frame.data, block.bytes.data());
  EXPECT_EQ(frame.size, 4096u);
  // Two references now exist: the first give_back must leave the release count at 0, and the
  // second must bring it to 1.
  kavo::system::memory_pool::add_ref(frame);  // a second owner, as the NDI feed takes one
  kd::test::shared_memory_pool().give_back(frame);
  EXPECT_EQ(block.releases, 0);
  kd::test::shared_memory_pool().give_back(frame);
  EXPECT_EQ(block.releases, 1);
  for (size_t i = 0; i < block.bytes.size(); ++i) ASSERT_EQ(block.bytes[i], static_cast<uint8_t>(i * 7)) << i;
}

TEST_F(receive_pool, an_adopted_payload_that_is_cancelled_or_finds_no_slot_is_released_once) {
  received_block cancelled{std::vector<uint8_t>(64)};
  uint8_t* data = nullptr;
  pool.cancel(pool.adopt(cancelled.handed(), &data, nullptr, 0, false));
  EXPECT_EQ(cancelled.releases, 1);

  std::vector<int> lent;
  for (uint32_t i = 0; i < kd::mem_pool::slot_count; ++i) lent.push_back(lend(16));
  received_block refused{std::vector<uint8_t>(64)};
  // A refused adopt has still taken the payload over: it releases it once itself and leaves the
  // data pointer null, so the caller must not release it again.
  EXPECT_LT(pool.adopt(refused.handed(), &data, nullptr, 0, false), 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(refused.releases, 1);
  for (int id : lent) pool.cancel(id);
  EXPECT_EQ(pool.free_slots(), kd::mem_pool::slot_count);
}

// The subscriber and this pool together: each frame arrives in the bytes libzmq received, intact, and
// every one goes back to libzmq's allocator when the view gives it back.
TEST(receive_pool_on_the_link, frames_arrive_intact_in_the_received_bytes_and_go_back_when_given_back) {
  kd::test::shared_memory_pool();
  const std::string stream = kavo::test::unique_name("kd_recv_adopt");
  kavo::network::server_zmq publisher(stream.c_str(), kavo::network::server_zmq_type::ipc,
                                      kavo::network::server_zmq_client_tracking::none, nullptr,
                                      kavo::network::queue_mode_policy);
  // The callback runs while this thread waits, so both sides take this lock. The lock, the vector
  // and the pool are declared before the client and therefore outlive it.
  std::mutex lock;
  std::vector<delivery> frames;
  kd::mem_pool pool{[&](range data, const image_header& header) {
    std::lock_guard guard(lock);
    frames.push_back({data, header});
  }};
  auto client = std::make_shared<kavo::network::client_zmq>(pool, stream.c_str(), kavo::network::client_zmq_type::ipc,
                                                             nullptr, kavo::network::queue_mode_policy);
  ASSERT_TRUE(client->start({}));
  const int64_t started = client->last_receive_ns.load();
  // Sending starts only once the receive time has moved past its value after start, which shows
  // that the link carries messages. A publisher drops what it sends before a subscriber has
  // joined.
  ASSERT_TRUE(kavo::test::wait_until([&] { return client->last_receive_ns.load() > started; }));
  // Without the last term the pattern would repeat every 256 bytes. In frame 1, byte 0 is 31 and
  // byte 512 is 31 + 6656 + 1, which is 32 modulo 256, so shifted blocks or swapped frames show.
  const auto byte_of = [](size_t frame, size_t j) { return static_cast<uint8_t>(frame * 31 + j * 13 + (j >> 9)); };
  constexpr size_t sent = 5;
  std::vector<uint8_t> payload(256 * 64 * 4);
  for (size_t f = 0; f < sent; ++f) {
    for (size_t j = 0; j < payload.size(); ++j) payload[j] = byte_of(f, j);
    image_header h = kd::test::frame_header(static_cast<double>(f));
    h.width = 256;
    h.height = 64;
    publisher.send_data(h, payload.data(), payload.size());
  }
  ASSERT_TRUE(kavo::test::wait_until([&] {
    std::lock_guard guard(lock);
    return frames.size() >= sent;
  }));
  // The frames are read without the lock from here on, so the receiving side has to be stopped
  // first.
  client->stop();
  publisher.stop();
  EXPECT_GE(kavo::system::adopted_ranges::held(), sent) << "the payloads are the messages' own bytes";
  for (size_t f = 0; f < sent; ++f) {
    EXPECT_EQ(frames[f].header.time, static_cast<double>(f));
    ASSERT_EQ(frames[f].data.size, payload.size());
    const auto* bytes = static_cast<const uint8_t*>(frames[f].data.data);
    // Wrong bytes are counted, so a damaged frame gives one failure and not up to 65536.
    size_t wrong = 0;
    for (size_t j = 0; j < payload.size(); ++j) wrong += bytes[j] != byte_of(f, j) ? 1 : 0;
    EXPECT_EQ(wrong, 0u) << "frame " << f;
  }
  for (const delivery& d : frames) kd::test::shared_memory_pool().give_back(d.data);
  EXPECT_TRUE(kd::test::memory_pool_whole());
}

struct rate_case {
  const char* name;
  fps rate;
  double value;
  fps delivered;
};

void PrintTo(const rate_case& c, std::ostream* out) { *out << c.name; }

// Adds only the parameter interface, because the fixture already derives from Test and
// TestWithParam would bring in a second Test base.
class receive_pool_rates : public receive_pool, public ::testing::WithParamInterface<rate_case> {};

TEST_P(receive_pool_rates, a_header_without_a_rate_arrives_at_25_and_others_as_sent) {
  image_header header = kd::test::frame_header(1, GetParam().rate);
  header.fps_value = GetParam().value;
  pool.finalize(lend(64), header);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].header.fps, GetParam().delivered);
}

// Only a missing rate and an override with the value 0 become 25. An override of 30 keeps its
// rate, and numbers such as 57 and -3 must pass through unchanged.
INSTANTIATE_TEST_SUITE_P(table, receive_pool_rates,
                         ::testing::Values(rate_case{"none", fps::fps_none, 0, fps::fps_25},
                                           rate_case{"override_0", fps::fps_override, 0, fps::fps_25},
                                           rate_case{"override_30", fps::fps_override, 30, fps::fps_override},
                                           rate_case{"rate_60", fps::fps_60, 0, fps::fps_60},
                                           rate_case{"max", fps::fps_max, 0, fps::fps_max},
                                           rate_case{"beyond_the_table", static_cast<fps>(57), 0, static_cast<fps>(57)},
                                           rate_case{"negative", static_cast<fps>(-3), 0, static_cast<fps>(-3)}),
                         [](const auto& row) { return std::string(row.param.name); });

// The free slots read in one pass: the lent ones and only those are missing, and while the receive
// thread lends and gives back one slot at a time, every reading sees 31 or 32 free.
TEST_F(receive_pool, free_slot_ids_name_the_slots_not_lent) {
  const int first = lend(64), second = lend(64), third = lend(64);
  pool.cancel(second);
  std::bitset<kd::mem_pool::slot_count> want;
  want.set();
  want.reset(static_cast<size_t>(first));
  want.reset(static_cast<size_t>(third));
  EXPECT_EQ(pool.free_slot_ids(), want);
  pool.cancel(first);
  pool.cancel(third);
  EXPECT_TRUE(pool.free_slot_ids().all());

  std::atomic<bool> done{false};
  std::thread receiver([&] {
    for (int i = 0; i < 20000; ++i) pool.cancel(lend(16));
    done = true;
  });
  // Starts at the full count, so the check also holds if the thread ends before the first reading.
  size_t fewest = kd::mem_pool::slot_count;
  while (!done) fewest = std::min(fewest, pool.free_slot_ids().count());
  receiver.join();
  EXPECT_GE(fewest, kd::mem_pool::slot_count - 1);
}

}  // namespace
