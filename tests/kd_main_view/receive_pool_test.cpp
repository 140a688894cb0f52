// The receive pool that the frame link's subscriber fills: 32 slots lent and given back, finalised
// frames handed on with their payload, audio never passed on, and the memory pool whole afterwards.
#include "KavoDisplayCommon/main_view/mem_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "tests/kd_main_view/main_view_fixture.h"
#include "tests/support/log_capture.h"

namespace {
using kavo::network::fps;
using kavo::network::image_header;
using kavo::system::range;

struct delivery {
  range data;
  image_header header;
};

class receive_pool : public ::testing::Test {
 protected:
  void SetUp() override { kd::test::shared_memory_pool(); }
  void TearDown() override {
    for (const delivery& d : delivered) kd::test::shared_memory_pool().give_back(d.data);
    EXPECT_TRUE(kd::test::memory_pool_whole());
  }

  int lend(size_t size, size_t audio_size = 0) {
    uint8_t* data = nullptr;
    uint8_t* audio = nullptr;
    const int id = pool.request(&data, size, &audio, audio_size, false);
    if (id >= 0) {
      EXPECT_NE(data, nullptr);
      if (audio_size != 0) {
        EXPECT_NE(audio, nullptr);
      }
      std::memset(data, 0x5a, size);
    }
    return id;
  }

  std::vector<delivery> delivered;
  kd::mem_pool pool{[this](range data, const image_header& header) { delivered.push_back({data, header}); }};
};

TEST_F(receive_pool, lends_32_slots_then_refuses_each_further_request_with_a_log_line) {
  std::set<int> ids;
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
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].data.size, 64u);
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

TEST(receive_pool_without_callback, finalize_gives_the_payload_back) {
  kd::test::shared_memory_pool();
  kd::mem_pool pool{nullptr};
  uint8_t* data = nullptr;
  uint8_t* audio = nullptr;
  pool.finalize(pool.request(&data, 64, &audio, 32, false), kd::test::frame_header(1));
  EXPECT_EQ(pool.free_slots(), 32u);
  EXPECT_TRUE(kd::test::memory_pool_whole());
}

struct rate_case {
  const char* name;
  fps rate;
  double value;
  fps delivered;
};

void PrintTo(const rate_case& c, std::ostream* out) { *out << c.name; }

class receive_pool_rates : public receive_pool, public ::testing::WithParamInterface<rate_case> {};

TEST_P(receive_pool_rates, a_header_without_a_rate_arrives_at_25_and_others_as_sent) {
  image_header header = kd::test::frame_header(1, GetParam().rate);
  header.fps_value = GetParam().value;
  pool.finalize(lend(64), header);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].header.fps, GetParam().delivered);
}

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
  size_t fewest = kd::mem_pool::slot_count;
  while (!done) fewest = std::min(fewest, pool.free_slot_ids().count());
  receiver.join();
  EXPECT_GE(fewest, kd::mem_pool::slot_count - 1);
}

}  // namespace
