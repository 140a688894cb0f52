/*
 * Keeps textures and GPU buffers in slots reached through handles, and postpones work on them
 * until enough frames have passed. A texture handle carries a slot index and a generation; a slot
 * is live while its generation is even, and a handle with another generation resolves to nothing.
 * Creation takes a slot before making native objects, and freeing returns the slot last.
 * m_texture_mutex guards the free list, generations and descriptions, while reference counts are
 * atomic. m_queue_mutex guards the deferred queue. Backend calls and queued actions run outside
 * both locks, since they may come back into this class.
 */
#include "system/resources/resource_system.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/log/logger.h"
#include "system/backends/gl_buffers.h"
#include "system/backends/gl_samplers.h"
#include "system/backends/gl_texture_views.h"
#include "system/backends/shared_surface_textures.h"
#include "system/gpu/render_system.h"
#include "system/gpu/texture_sizes.h"
#include "system/resources/statistics.h"
#include "system/resources/texture_pool.h"
#include "system/tasks/task_manager.h"

namespace kavo::system {

resource_system* resource_system::ptr = nullptr;

bool deferred_queue_runs() { return resource_system::ptr != nullptr && task_manager_runs(); }

namespace {



// Depth 0 and depth 1 count as the same, so leaving the depth unset does not look like a change of
// shape.
int32_t depth_of(const texture_desc& desc) { return std::max(desc.depth, 1); }

// The fields whose change needs new storage. Depth belongs here: a pooled 3D texture handed out for a
// description of another depth must not be written in place beyond its slices.
bool same_shape(const texture_desc& a, const texture_desc& b) {
  // Label, flags and render_target are not compared, so a difference in those alone does not fail
  // this test.
  return a.width == b.width && a.height == b.height && depth_of(a) == depth_of(b) &&
         a.pixel_format == b.pixel_format && a.type == b.type && a.min_filter == b.min_filter &&
         a.mag_filter == b.mag_filter && a.reserved == b.reserved && a.wrap_u == b.wrap_u &&
         a.wrap_v == b.wrap_v && a.wrap_w == b.wrap_w;
}

}  // namespace

resource_system::resource_system(texture_backend backend)
    : m_backend(std::move(backend)),
      m_texture_next_free(new int64_t[max_textures]),
      m_textures(new texture_data[max_textures]) {
  // Threads all slots into a free list, each naming its successor and -1 ending it; four slots
  // would hold 1, 2, 3, -1.
  for (uint32_t i = 0; i < max_textures; ++i) {
    m_texture_next_free[i] = i + 1 < max_textures ? static_cast<int64_t>(i) + 1 : -1;
  }
}

resource_system::~resource_system() = default;

// ---- texture slots ------------------------------------------------------------------------------

texture resource_system::take_texture_slot(const texture_desc& desc) {
  std::unique_lock lock(m_texture_mutex);
  // A head of -1 means every slot is taken. The lock is dropped before logging so that other
  // threads are not held up by it.
  if (m_texture_free_head < 0) {
    lock.unlock();
    kavo::core::log()->error(
        "resource_system::new_texture: failed to allocate texture slot (max_textures={}, size={}x{}, format={}, "
        "render_target={}, label='{}')",
        max_textures, desc.width, desc.height, desc.pixel_format, desc.render_target,
        desc.label != nullptr ? desc.label : "");
    return {};
  }
  // Pops the head: with head 5 and next[5] = 9, slot 5 is taken and 9 becomes the head.
  const auto index = static_cast<uint32_t>(m_texture_free_head);
  m_texture_free_head = m_texture_next_free[index];
  texture_data& slot = m_textures[index];
  // The generation moves on before the handle is built from it, so handles from the slot's earlier
  // use no longer match.
  slot.generation = generation_after_take(slot.generation);
  reset_texture_slot(slot);
  store_texture_desc(slot, desc);
  return texture{make_resource_id(index, slot.generation)};
}

// Pushes the slot on the front of the free list, so it is the next one handed out. The generation
// check makes a second return with the same handle do nothing; otherwise the slot would be linked
// into the list twice.
void resource_system::give_back_texture_slot(texture t) {
  std::lock_guard lock(m_texture_mutex);
  const uint32_t index = resource_index(t.id);
  texture_data& slot = m_textures[index];
  if (slot.generation != resource_generation(t.id)) return;
  slot.generation = generation_after_release(slot.generation);
  m_texture_next_free[index] = m_texture_free_head;
  m_texture_free_head = index;
}

// The lock covers only the check. The slot array never moves, but the returned pointer stands for
// this texture only as long as something keeps it from being freed, such as a reference held by
// the caller.
texture_data* resource_system::resolve(texture t) {
  const uint32_t index = resource_index(t.id);
  if (t.id == 0 || index >= max_textures) return nullptr;
  std::lock_guard lock(m_texture_mutex);
  texture_data& slot = m_textures[index];
  return slot.generation == resource_generation(t.id) && (slot.generation & 1u) == 0 ? &slot : nullptr;
}

// A snapshot: slots may be taken or freed as soon as the lock is gone.
fbvector<uint32_t> resource_system::live_texture_indices() {
  fbvector<uint32_t> indices;
  std::lock_guard lock(m_texture_mutex);
  for (uint32_t i = 0; i < max_textures; ++i) {
    if ((m_textures[i].generation & 1u) == 0) indices.push_back(i);
  }
  return indices;
}

uint64_t resource_system::live_texture_count() {
  uint64_t count = 0;
  std::lock_guard lock(m_texture_mutex);
  for (uint32_t i = 0; i < max_textures; ++i) count += (m_textures[i].generation & 1u) == 0 ? 1 : 0;
  return count;
}

// Rebuilds the current handle from a bare index, such as one from live_texture_indices; a free
// slot gives the zero handle.
texture resource_system::handle_of(uint32_t index) {
  if (index >= max_textures) return {};
  std::lock_guard lock(m_texture_mutex);
  const uint8_t generation = m_textures[index].generation;
  return (generation & 1u) == 0 ? texture{make_resource_id(index, generation)} : texture{};
}

// Once the flag is gone, dropping the last reference frees the texture instead of sending it to
// the pool. resolve takes the mutex itself, so the lock here must follow it.
void resource_system::clear_pooled_flag(texture t) {
  texture_data* slot = resolve(t);
  if (slot == nullptr) return;
  std::lock_guard lock(m_texture_mutex);
  slot->desc.flags &= ~texture_flag_pooled;
}

// ---- textures -----------------------------------------------------------------------------------

texture resource_system::new_texture(texture_desc desc) {
  const texture t = take_texture_slot(desc);
  if (!t) return {};
  const uint32_t index = resource_index(t.id);
  texture_data* slot = &m_textures[index];
  // Runs without the lock. The slot is already out of the free list and its handle has not been
  // returned yet, so no caller has it.
  create_texture(slot, index);
  if (!m_backend.is_valid(slot)) {
    // Callers test the handle for 0; a live slot without a texture would pass that test.
    kavo::core::log()->error("resource_system::new_texture: no native texture for '{}' ({}x{}, format {}); slot given back",
                             slot->label_text, desc.width, desc.height, desc.pixel_format);
    // Whatever was partly made goes before the slot does; after the slot is given back another
    // thread may take it.
    m_backend.release_resources(slot);
    give_back_texture_slot(t);
    return {};
  }
  // Reached only with a valid native texture, so failed attempts are not counted.
  statistics::on_texture_allocation(slot->desc);
  return t;
}

void resource_system::create_texture(texture_data* slot, unsigned index) {
  if (slot == nullptr) return;
  m_backend.create(slot, index);
  std::lock_guard lock(m_texture_mutex);
  // The range does not own its bytes. Clearing it after the backend has run keeps get_texture_desc
  // from handing out a pointer to memory the caller may have freed.
  slot->desc.data = {};
}

// Writes into the existing storage when shape and backend allow it, otherwise rebuilds the native
// objects inside the same slot. Either way the caller's handle keeps working.
void resource_system::update_texture(texture t, texture_desc desc) {
  texture_data* slot = resolve(t);
  if (slot == nullptr) return;
  // Alternates between 0 and 1 before the reuse check, so the check concerns the buffer about to
  // be written, not the last one.
  if (slot->desc.double_buffered) slot->current_buffer = (slot->current_buffer + 1) % 2;
  if (same_shape(slot->desc, desc) && m_backend.can_reuse(slot, desc, static_cast<int>(slot->current_buffer))) {
    // An empty range uploads nothing and still counts as a successful update.
    if (desc.data.size != 0) m_backend.update(slot, desc);
    return;
  }
  // The old objects go with the old description: it tells the backend whether the slot owns a surface.
  m_backend.release_resources(slot);
  const texture linked = slot->linked;
  slot->linked = texture{};
  {
    std::lock_guard lock(m_texture_mutex);
    store_texture_desc(*slot, desc);
  }
  // release takes m_texture_mutex, so it has to wait until the block above has let go of it.
  if (linked) release(linked);
  create_texture(slot, resource_index(t.id));
}

texture resource_system::new_or_update_texture(texture t, texture_desc desc) {
  // Only a zero handle leads to a new texture. A stale non-zero one is ignored by update_texture
  // and comes back unchanged.
  if (!t) return new_texture(desc);
  update_texture(t, desc);
  return t;
}

// Drops one reference. From 2 the count goes to 1 and nothing else happens; from 1 it goes to 0,
// and the texture then moves to the pool if flagged as pooled, or is marked -1 and freed.
void resource_system::release(texture t, int, const char*) {
  const uint32_t index = resource_index(t.id);
  if (t.id == 0 || index >= max_textures) return;
  texture_data* slot = nullptr;
  bool pooled = false;
  {
    // Handle check and pooled flag are read under one lock, so both describe the same use of the
    // slot.
    std::lock_guard lock(m_texture_mutex);
    texture_data& candidate = m_textures[index];
    if (candidate.generation != resource_generation(t.id) || (candidate.generation & 1u) != 0) return;
    slot = &candidate;
    pooled = (candidate.desc.flags & texture_flag_pooled) != 0;
  }
  // The decision rests on the value this thread's own exchange saw, so of any number of concurrent
  // releases exactly one drops the last reference, and only that one pools or frees the texture.
  int32_t count = slot->ref_count.load(std::memory_order_acquire);
  for (;;) {
    if (count < 0) return;  // being freed
    if (count == 0) {
      if (pooled) return;  // already waiting in the texture pool
      break;               // an unpooled texture at 0 is freed by one more release
    }
    // A failed exchange reloads `count`, so the loop judges the new value again, including the
    // cases 0 and below. The weak form may also fail for no reason, which the loop absorbs.
    if (slot->ref_count.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
      if (count > 1) return;
      if (pooled && texture_pool::ptr != nullptr) {
        texture_pool::ptr->release(t);
        return;
      }
      // Without a pool a pooled texture has nowhere to wait: free it rather than leak it.
      break;
    }
  }
  // Moving 0 to -1 claims the texture for freeing, and only one thread can do it. If add_ref
  // raised the count in the meantime, the exchange fails and the texture lives on.
  int32_t zero = 0;
  if (!slot->ref_count.compare_exchange_strong(zero, -1, std::memory_order_acq_rel)) return;
  free_texture(t, slot);
}

// Expects the caller to have set the count to -1. The slot goes back last, because from then on
// another thread may reuse it; `linked` is cleared first so that it is released just once.
void resource_system::free_texture(texture t, texture_data* slot) {
  m_backend.release_resources(slot);
  const texture linked = slot->linked;
  slot->linked = texture{};
  if (linked) release(linked);
  give_back_texture_slot(t);
}

// Returns the count after the increment, or 0 for a dead handle; fetch_add itself yields the value
// before.
int32_t resource_system::add_ref(texture t) {
  texture_data* slot = resolve(t);
  if (slot == nullptr) return 0;
  return slot->ref_count.fetch_add(1, std::memory_order_acq_rel) + 1;
}

// The reference is added when the queue reaches this action, not at once, so the caller must keep
// the texture alive until then. Nothing is queued while the task manager is not running.
void resource_system::add_ref_async(texture t) {
  enqueue_custom_action([this, t] { add_ref(t); }, 0);
}

// The texture stays usable until process_delete_queue reaches the action. The action holds the
// handle, not the slot, so release checks the generation again at that time.
void resource_system::enqueue_release(texture t, int, const char*) {
  if (resolve(t) == nullptr) return;
  append_action([this, t] { release(t); }, current_render_frame());
}

bool resource_system::texture_is_valid(texture t) { return resolve(t) != nullptr; }

// Stricter than texture_is_valid, which checks only the handle: here the backend must also find a
// native texture.
bool resource_system::is_valid(texture t) {
  texture_data* slot = resolve(t);
  return slot != nullptr && m_backend.is_valid(slot);
}

uint32_t resource_system::get_texture_handle(texture t) {
  texture_data* slot = resolve(t);
  return slot != nullptr ? m_backend.handle(slot) : 0;
}

// A dead or unfinished texture shows the built-in empty one instead; 0 comes back only when that
// is not valid either.
uint32_t resource_system::get_display_texture_handle(texture t) {
  texture_data* slot = resolve(t);
  if (slot != nullptr && m_backend.is_valid(slot)) return m_backend.handle(slot);
  texture_data* empty = resolve(texture::empty_2d);
  return empty != nullptr && m_backend.is_valid(empty) ? m_backend.handle(empty) : 0;
}

// Repeats the checks of resolve so that checking and copying happen under one lock; a concurrent
// update_texture cannot change the description halfway through the copy.
bool resource_system::get_texture_desc(texture t, texture_desc& out) {
  const uint32_t index = resource_index(t.id);
  if (t.id == 0 || index >= max_textures) return false;
  std::lock_guard lock(m_texture_mutex);
  const texture_data& slot = m_textures[index];
  if (slot.generation != resource_generation(t.id) || (slot.generation & 1u) != 0) return false;
  out = slot.desc;
  return true;
}

texture resource_system::new_texture_mip_view(texture t, int level) {
  texture_data* slot = resolve(t);
  return slot != nullptr ? new_texture_mip_view_backend(this, t, slot, level) : texture{};
}

void resource_system::generate_mipmaps(texture t) {
  if (texture_data* slot = resolve(t)) generate_mipmaps_backend(slot);
}

// If either handle is dead nothing is copied and `done` is not called.
void resource_system::clone_texture(texture src, texture dst, std::function<void()> done) {
  texture_data* source = resolve(src);
  texture_data* destination = resolve(dst);
  if (source == nullptr || destination == nullptr) return;
  clone_texture_backend(source, destination, std::move(done));
}

void resource_system::update_texture_async(texture t, gfx_buffer source, std::function<void()> done,
                                           void* command_buffer) {
  update_texture_async_backend(this, t, source, std::move(done), command_buffer);
}

texture resource_system::from_existing_texture(texture_desc desc, uint32_t native_texture, bool owns) {
  const texture t = take_texture_slot(desc);
  if (!t) return {};
  texture_data& slot = m_textures[resource_index(t.id)];
  {
    std::lock_guard lock(m_texture_mutex);
    slot.desc.data = {};
  }
  // The given GL texture goes straight into the slot instead of through create_texture; only the
  // sampler is made here.
  slot.native.buffer[0] = native_texture;
  slot.owns_native = owns;
  slot.native.sampler = create_sampler_backend(slot.desc);
  return t;
}

int32_t resource_system::max_mip_map_level(texture t) {
  texture_desc desc;
  return get_texture_desc(t, desc) ? kavo::system::max_mip_map_level(desc) : 0;
}

bool resource_system::refresh_texture_from_surface(texture t) {
  texture_data* slot = resolve(t);
  return slot != nullptr && refresh_texture_from_surface_backend(slot);
}

bool resource_system::publish_texture_to_surface(texture t) {
  texture_data* slot = resolve(t);
  if (slot == nullptr || !publish_texture_to_surface_backend(slot)) return false;
  // The image lands once the frame's work is done, even when no later publish comes to land it.
  if (render_system::ptr != nullptr) {
    render_system::ptr->on_frame_complete([this, t] {
      // Resolved again because the texture may be gone by the time the frame completes; the
      // captured handle then yields null and nothing is landed.
      if (texture_data* published = resolve(t)) land_surface_publishes_backend(published);
    });
  }
  return true;
}

// Hands each live slot to the backend without giving any slot back or touching reference counts
// here. The index list is copied first, so no lock is held during the backend calls.
void resource_system::release_all_textures() {
  const fbvector<uint32_t> live = live_texture_indices();
  if (live.empty()) return;
  for (uint32_t index : live) m_backend.release_all(&m_textures[index]);
  kavo::core::log()->debug("Released {} textures", live.size());
}

// ---- GPU buffers --------------------------------------------------------------------------------

gfx_buffer resource_system::new_gfx_buffer(const gfx_buffer_desc& desc) {
  // The native buffer is made before a slot is taken, so a failure here costs no slot.
  gfx_buffer_backend_create_state state;
  if (!create_gfx_buffer_backend(&state, desc)) return {};
  const gfx_buffer b{m_gfx_buffers.emplace()};
  gfx_buffer_data* slot = m_gfx_buffers.get(b.id);
  if (slot == nullptr) {
    // Every slot is live: the buffer made above has nowhere to go.
    gfx_buffer_data orphan;
    // Wraps the homeless buffer in a temporary record so that the ordinary release path can free
    // it.
    init_gfx_buffer_backend(&orphan, &state);
    release_gfx_buffer_backend(&orphan);
    kavo::core::log()->error("resource_system::new_gfx_buffer: no free buffer slot ({} bytes)", desc.size);
    return {};
  }
  init_gfx_buffer_backend(slot, &state);
  slot->size = desc.size;
  slot->mode = desc.mode;
  return b;
}

bool resource_system::write(gfx_buffer b, const void* src, size_t size, size_t offset) {
  gfx_buffer_data* slot = resolve(b);
  return slot != nullptr && write_gfx_buffer_backend(slot, src, size, offset);
}

bool resource_system::read(gfx_buffer b, void* dst, size_t size, size_t offset) {
  gfx_buffer_data* slot = resolve(b);
  return slot != nullptr && read_gfx_buffer_backend(slot, dst, size, offset);
}

// Buffers have no reference count: the first release frees them. The native buffer goes first,
// while the slot record still describes it.
void resource_system::release(gfx_buffer b, int, const char*) {
  gfx_buffer_data* slot = resolve(b);
  if (slot == nullptr) return;
  release_gfx_buffer_backend(slot);
  m_gfx_buffers.remove(b.id);
}

// Tagged with the current frame, so the buffer outlives this call by at least the queue's delay.
void resource_system::enqueue_release(gfx_buffer b, int, const char*) {
  if (resolve(b) == nullptr) return;
  append_action([this, b] { release(b); }, current_render_frame());
}

// ---- deferred queue -----------------------------------------------------------------------------

bool resource_system::append_action(std::function<void()> action, uint64_t frame_id) {
  // Accepts an action in any frame order, since process_delete_queue looks through the whole
  // queue.
  std::lock_guard lock(m_queue_mutex);
  m_delete_queue.push_back({frame_id, std::move(action)});
  return true;
}

// In frame 100, 3 extra frames give 103. With -2 the cast yields 2^64 - 2 and the sum wraps to 98,
// which makes the action due earlier. An empty action is dropped.
void resource_system::enqueue_custom_action(std::function<void()> action, int frames) {
  if (!action || !task_manager_runs()) return;
  // Negative extra frames count back from the current frame; the sum wraps as the counter does.
  const uint64_t frame_id = current_render_frame() + static_cast<uint64_t>(static_cast<int64_t>(frames));
  append_action(std::move(action), frame_id);
}

void resource_system::process_delete_queue(uint64_t frame) {
  // Due items are moved out under the lock and run after it, because an action may queue further
  // work and would otherwise wait on the same mutex.
  fbvector<delete_queue_item> due;
  {
    std::lock_guard lock(m_queue_mutex);
    auto keep = m_delete_queue.begin();
    for (auto& item : m_delete_queue) {
      // The delay is added to the item's frame rather than subtracted from the current one, which
      // would wrap below zero in the first frames.
      if (item.frame_id + delete_delay_frames <= frame) {
        due.push_back(std::move(item));
      } else {
        *keep++ = std::move(item);
      }
    }
    m_delete_queue.erase(keep, m_delete_queue.end());
  }
  auto log = kavo::core::log();
  for (auto& item : due) {
    log->trace("Deleting resource with frame id:{} in frame:{}", item.frame_id, frame);
    // Caught per item, so one failing action does not keep the rest from running.
    try {
      if (item.action) item.action();
    } catch (const std::exception& e) {
      log->error("resource_system::process_delete_queue exception {}", e.what());
    }
  }
}

// The actions are destroyed without being run; the result is how many there were.
size_t resource_system::discard_delete_queue() {
  fbvector<delete_queue_item> dropped;
  {
    std::lock_guard lock(m_queue_mutex);
    dropped.swap(m_delete_queue);
  }
  // Destroyed outside the lock: an action's captures may release what takes the lock again.
  return dropped.size();
}

// ---- diagnostics --------------------------------------------------------------------------------

texture_memory_diagnostics resource_system::get_texture_memory_diagnostics() {
  texture_memory_diagnostics out;
  {
    std::lock_guard lock(m_texture_mutex);
    for (uint32_t i = 0; i < max_textures; ++i) {
      const texture_data& slot = m_textures[i];
      if ((slot.generation & 1u) != 0) continue;
      ++out.texture_count;
      out.texture_bytes += slot.byte_size;
      // Counts of 0 and -1 both land in the unreferenced group, so it includes textures waiting in
      // the pool or being freed. Relaxed order is enough for figures that are only reported.
      if (slot.ref_count.load(std::memory_order_relaxed) > 0) {
        ++out.referenced_count;
        out.referenced_bytes += slot.byte_size;
      } else {
        ++out.unreferenced_count;
        out.unreferenced_bytes += slot.byte_size;
      }
    }
  }
  // These come from the pool's own counters, read after the texture lock is released, so they may
  // differ slightly from the totals above.
  if (texture_pool::ptr != nullptr) {
    out.pool_count = texture_pool::ptr->total_count.load();
    out.pool_bytes = texture_pool::ptr->total_bytes.load();
  }
  std::lock_guard lock(m_queue_mutex);
  out.delete_queue_size = m_delete_queue.size();
  if (render_system::ptr != nullptr) {
    const uint64_t frame = current_render_frame();
    for (const auto& item : m_delete_queue) {
      // Items meant for a later frame are skipped because the unsigned difference would wrap. In
      // frame 100 an item from 96 has age 4, and one for 103 has none.
      if (item.frame_id <= frame) out.delete_queue_max_age = std::max(out.delete_queue_max_age, frame - item.frame_id);
    }
  }
  return out;
}

}  // namespace kavo::system
