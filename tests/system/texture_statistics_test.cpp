// The statistics callback and the enumeration of live textures.
#include <gtest/gtest.h>

#include <vector>

#include "system/resources/resource_system.h"
#include "system/resources/statistics.h"
#include "tests/system/stub_texture_services.h"

namespace {
using namespace kavo::system;

// Observes the resource system from outside, once through a process-wide callback that receives
// allocation events and once by walking the live textures. The callback captures a local vector by
// reference, so it has to be removed before the test ends.
TEST(texture_statistics, the_callback_hears_of_textures_and_memory_until_it_is_removed) {
  kavo::test::stub_texture_services services;
  std::vector<stats_event> events;
  statistics::on_memory_allocation(10);  // no callback: nothing happens
  statistics::set_callback([&](const stats_event& event) { events.push_back(event); });
  const texture t = services.resources->new_texture(kavo::test::small_desc(12, 6));
  statistics::on_memory_allocation(4096);
  // Setting an empty callback removes the current one.
  statistics::set_callback({});
  statistics::on_memory_allocation(1);
  // Neither the 10 bytes reported before registration nor the 1 byte after removal shows up.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, uint32_t(stats_event::texture_allocation));
  EXPECT_EQ(events[0].desc.width, 12);
  EXPECT_EQ(events[0].bytes, 0u);
  EXPECT_EQ(events[1].kind, uint32_t(stats_event::memory_allocation));
  EXPECT_EQ(events[1].bytes, 4096u);
  EXPECT_EQ(events[1].desc.width, 0);
  services.resources->release(t);
}

TEST(texture_statistics, enumeration_visits_live_textures_in_slot_order) {
  kavo::test::stub_texture_services services;
  resource_system& resources = *services.resources;
  std::vector<texture> made;
  for (int i = 0; i < 4; ++i) made.push_back(resources.new_texture(kavo::test::small_desc(2 + i, 2)));
  resources.release(made[1]);
  std::vector<texture> seen;
  std::vector<int32_t> widths;
  statistics::enum_textures([&](texture_data* slot, texture t) {
    seen.push_back(t);
    widths.push_back(slot->desc.width);
  });
  // Nothing is created after the release, so the freed second slot stays empty and slot order
  // equals creation order. The widths skip 3 for the same reason.
  EXPECT_EQ(seen, (std::vector<texture>{made[0], made[2], made[3]}));
  EXPECT_EQ(widths, (std::vector<int32_t>{2, 4, 5}));
  for (texture t : seen) resources.release(t);
}

}  // namespace
