/*
 * Takes a snapshot of the display road's counters and formats it as one line of text. The reading
 * half gathers figures from the view, its frame link, the resource system and the memory pool;
 * where one of the last three is absent, its counts stay 0. The formatting half works from the
 * snapshot alone. The figures are read one after another, so they need not belong to the same
 * instant.
 */
#include "KavoDisplayCommon/main_view/diagnostics/road_counts.h"

#include <fmt/format.h>

#include <mutex>

#include "KavoDisplayCommon/main_view/main_view.h"
#include "system/memory/memory_pool.h"
#include "system/resources/resource_system.h"

namespace kd {
namespace {

// In frame_loss order; scripts/soak.sh reads the counts by these keys.
constexpr const char* loss_keys[] = {"late",           "queue_full",      "upload_refused", "decode_failed",
                                     "stream_end",     "ndi_output_full", "ndi_late"};
// Checks only the number of keys: two in the wrong order would compile and swap their counts in
// the trace.
static_assert(std::size(loss_keys) == frame_loss_causes, "a new frame_loss needs its key here");

}  // namespace

road_counts read_road_counts(MainView& view) {
  road_counts c;
  c.displayed = view.counts.displayed_frames.load(std::memory_order_relaxed);
  for (size_t i = 0; i < frame_loss_causes; ++i) c.lost[i] = view.counts.losses.of(static_cast<frame_loss>(i));
  c.pool_refused = view.frame_pool.refused_requests();
  c.receive_slots = mem_pool::slot_count - view.frame_pool.free_slots();
  if (const auto& client = view.connection.client) {
    using kavo::network::frame_refusal;
    c.link_no_buffer = client->dropped_frames(kavo::network::frame_drop::no_buffer);
    c.link_refused_header = client->refused_frames(frame_refusal::header);
    c.link_refused_limits = client->refused_frames(frame_refusal::limits);
    c.link_refused_parts = client->refused_frames(frame_refusal::parts);
  }
  c.link_state = view.connection_state();
  if (auto* resources = kavo::system::resource_system::ptr) {
    const kavo::system::texture_memory_diagnostics textures = resources->get_texture_memory_diagnostics();
    c.textures = textures.referenced_count;
    c.textures_pooled = textures.unreferenced_count;
  }
  if (auto* pool = kavo::system::memory_pool::ptr) {
    // Both sizes are read under one lock, so their unsigned difference cannot mix two states of
    // the pool.
    std::lock_guard lock(pool->mutex);
    c.memory_ranges = pool->buffers.size() - pool->free_list.size();
  }
  return c;
}

std::string road_counts_line(int64_t now_ns, const road_counts& c) {
  std::string line = fmt::format("counts {} displayed={}", now_ns, c.displayed);
  for (size_t i = 0; i < frame_loss_causes; ++i) line += fmt::format(" {}={}", loss_keys[i], c.lost[i]);
  // Values fill the placeholders by position, so a new key needs its argument at the same place in
  // the list.
  line += fmt::format(
      " pool_refused={} link_no_buffer={} link_refused_header={} link_refused_limits={} link_refused_parts={} "
      "link={} textures={} textures_pooled={} memory_ranges={} receive_slots={}",
      c.pool_refused, c.link_no_buffer, c.link_refused_header, c.link_refused_limits, c.link_refused_parts,
      c.link_state, c.textures, c.textures_pooled, c.memory_ranges, c.receive_slots);
  return line;
}

}  // namespace kd
