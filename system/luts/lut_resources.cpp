/*
 * Keeps LUTs in a fixed pool of slots, reached by handles that carry a slot index and a
 * generation. new_lut takes a slot from the free list and load fills it, on the calling thread or
 * in a task job; a wanted texture follows as a main-thread job. finish_job then carries out a
 * release that came meanwhile. The mutex guards the free list, the generations and the job flags,
 * while the atomic state publishes values and texture to readers.
 */
#include "system/luts/lut_resources.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "core/log/log_text.h"
#include "core/log/logger.h"
#include "system/luts/lut_texture.h"
#include "system/resources/resource_system.h"
#include "system/tasks/task_manager.h"

namespace kavo::system {

lut_resources* lut_resources::ptr = nullptr;

lut_resources::lut_resources() : m_next_free(new int64_t[max_luts]), m_slots(new lut_data[max_luts]) {
  // Each free slot names the next one; -1 ends the list, which new_lut takes as a full pool.
  for (uint32_t i = 0; i < max_luts; ++i) m_next_free[i] = i + 1 < max_luts ? static_cast<int64_t>(i) + 1 : -1;
}

lut_resources::~lut_resources() = default;

uint32_t lut_resources::live_luts() {
  std::lock_guard lock(m_mutex);
  uint32_t count = 0;
  // An even generation marks a taken slot, an odd one a free slot.
  for (uint32_t i = 0; i < max_luts; ++i) count += (m_slots[i].generation & 1u) == 0 ? 1 : 0;
  return count;
}

// The pointer is used after the mutex is dropped. The slot itself stays in place, but a release
// can empty it, so the handle must stay unreleased while the pointer is in use.
lut_data* lut_resources::resolve(lut l) {
  const uint32_t index = resource_index(l.id);
  if (l.id == 0 || index >= max_luts) return nullptr;
  std::lock_guard lock(m_mutex);
  lut_data& slot = m_slots[index];
  return slot.generation == resource_generation(l.id) && (slot.generation & 1u) == 0 ? &slot : nullptr;
}

lut lut_resources::new_lut(const lut_desc& desc) {
  lut l;
  lut_data* slot = nullptr;
  {
    std::lock_guard lock(m_mutex);
    if (m_free_head < 0) return {};
    const auto index = static_cast<uint32_t>(m_free_head);
    m_free_head = m_next_free[index];
    slot = &m_slots[index];
    slot->generation = generation_after_take(slot->generation);
    slot->desc = desc;
    slot->data = {};
    slot->domain = {};
    slot->lut_texture = {};
    // Set under the same lock that takes the slot, so a release during the job is postponed. A
    // plain synchronous load needs no flag: nobody else has the handle until new_lut returns.
    slot->job_running = desc.async || desc.create_texture;
    slot->release_pending = false;
    l = lut{make_resource_id(index, slot->generation)};
  }
  slot->state.exchange(lut_data::loading, std::memory_order_acq_rel);
  if (!desc.async) {
    load(l, slot);
    return l;
  }
  task_manager* tasks = task_manager::ptr;
  // The job copies the description because load can end in free_slot, which clears the slot's own
  // copy, callback included, before the callback is due.
  const auto job = [this, l, slot, own = desc] {
    try {
      load(l, slot);
    } catch (const std::exception& e) {
      kavo::core::log()->warn("lut_resources::new_lut: exception {}", kavo::core::log_text(e.what()));
      slot->state.store(lut_data::failed, std::memory_order_release);
      finish_job(l);
    }
    // Runs after success and failure alike. With a texture wanted, the state may still be
    // texture_pending here, so the callback should check it.
    if (own.on_loaded) own.on_loaded(l);
  };
  // When the job is refused the callback is not called; the caller gets a valid handle in state
  // `failed`, which still has to be released.
  if (tasks == nullptr || !tasks->enqueue("resource_system::new_lut", job)) {
    kavo::core::log()->warn("lut_resources::new_lut: no task manager to load {}", kavo::core::log_text(desc.path));
    slot->state.store(lut_data::failed, std::memory_order_release);
    finish_job(l);
  }
  return l;
}

void lut_resources::load(lut l, lut_data* slot) {
  if (!create_lut(slot)) {
    slot->state.store(lut_data::failed, std::memory_order_release);
    finish_job(l);
    return;
  }
  if (!slot->desc.create_texture) {
    // The state is stored before finish_job, which may free the slot; after that call the slot may
    // already belong to another LUT.
    slot->state.store(lut_data::ready, std::memory_order_release);
    finish_job(l);
    return;
  }
  // Stored before the job is queued: the job could finish at once, and a later store would
  // overwrite its `ready`.
  slot->state.store(lut_data::texture_pending, std::memory_order_release);
  task_manager* tasks = task_manager::ptr;
  if (tasks == nullptr ||
      !tasks->enqueue_main_thread("resource_system::new_lut_texture", true, [this, l] { make_texture_job(l); })) {
    kavo::core::log()->warn("lut_resources::load: no main-thread queue for the texture of {}",
                            kavo::core::log_text(slot->desc.path));
    slot->state.store(lut_data::failed, std::memory_order_release);
    finish_job(l);
  }
}

void lut_resources::make_texture_job(lut l) {
  lut_data* slot = resolve(l);
  if (slot == nullptr) return;
  texture t;
  try {
    t = create_lut_texture(slot);
  } catch (const std::exception& e) {
    kavo::core::log()->warn("lut_resources::make_texture_job: exception {}", e.what());
  }
  if (t) {
    slot->lut_texture = t;
    slot->state.store(lut_data::ready, std::memory_order_release);
  } else {
    slot->state.store(lut_data::failed, std::memory_order_release);
  }
  finish_job(l);
}

// Ends the job and carries out a postponed release. free_slot locks the mutex itself, so it is
// called only after the block here has let go.
void lut_resources::finish_job(lut l) {
  lut_data* slot = nullptr;
  {
    std::lock_guard lock(m_mutex);
    const uint32_t index = resource_index(l.id);
    if (index >= max_luts || m_slots[index].generation != resource_generation(l.id)) return;
    slot = &m_slots[index];
    slot->job_running = false;
    if (!slot->release_pending) return;
  }
  free_slot(l, slot);
}

texture lut_resources::new_lut_texture(lut l) {
  lut_data* slot = resolve(l);
  if (slot == nullptr || slot->state.load(std::memory_order_acquire) != lut_data::ready) return {};
  // This texture is not recorded in the slot here, so freeing the LUT does not release it; that is
  // left to the caller.
  return create_lut_texture(slot);
}

void lut_resources::release(lut l, int, const char*) {
  lut_data* slot = nullptr;
  {
    std::lock_guard lock(m_mutex);
    const uint32_t index = resource_index(l.id);
    if (l.id == 0 || index >= max_luts) return;
    lut_data& candidate = m_slots[index];
    // A second release, or one with an old handle, stops here because the generation has moved on.
    if (candidate.generation != resource_generation(l.id) || (candidate.generation & 1u) != 0) return;
    if (candidate.job_running) {
      candidate.release_pending = true;
      return;
    }
    slot = &candidate;
  }
  free_slot(l, slot);
}

void lut_resources::free_slot(lut l, lut_data* slot) {
  // Declared outside the locked block, so that the values and the callback are destroyed after the
  // mutex is free.
  fbvector<float> values;
  texture t;
  std::function<void(lut)> callback;
  {
    std::lock_guard lock(m_mutex);
    const uint32_t index = resource_index(l.id);
    // The mutex was dropped since the caller's check. Checking again keeps two racing releases
    // from putting the slot on the free list twice.
    if (slot->generation != resource_generation(l.id)) return;
    values.swap(slot->data);
    t = std::exchange(slot->lut_texture, texture{});
    callback = std::move(slot->desc.on_loaded);
    slot->desc = lut_desc{};
    slot->state.store(lut_data::fresh, std::memory_order_release);
    slot->release_pending = false;
    // Old handles stop resolving before the slot joins the free list. It goes to the head, so the
    // slot freed last is taken first.
    slot->generation = generation_after_release(slot->generation);
    m_next_free[index] = m_free_head;
    m_free_head = index;
  }
  // Outside the mutex: a texture release may reach the backend, and a callback's captures may do
  // anything when destroyed.
  if (t && resource_system::ptr != nullptr) resource_system::ptr->release(t);
}

// Takes values and textures from the taken slots but leaves generations and free list as they are.
// Textures are gathered under the mutex and released after it.
void lut_resources::release_all_lut() {
  fbvector<texture> textures;
  size_t count = 0;
  {
    std::lock_guard lock(m_mutex);
    for (uint32_t i = 0; i < max_luts; ++i) {
      lut_data& slot = m_slots[i];
      if ((slot.generation & 1u) != 0) continue;
      ++count;
      slot.data = {};
      if (slot.lut_texture) textures.push_back(std::exchange(slot.lut_texture, texture{}));
    }
  }
  if (count == 0) return;
  if (resource_system::ptr != nullptr) {
    for (const texture t : textures) resource_system::ptr->release(t);
  }
  kavo::core::log()->debug("Released {} luts", count);
}

bool lut_resources::lut_ready(lut l) {
  lut_data* slot = resolve(l);
  return slot != nullptr && slot->state.load(std::memory_order_acquire) == lut_data::ready;
}

texture lut_resources::get_lut_texture(lut l) {
  lut_data* slot = resolve(l);
  return slot != nullptr && slot->state.load(std::memory_order_acquire) == lut_data::ready ? slot->lut_texture
                                                                                           : texture{};
}

// Points into the slot, so it holds only until the LUT is released.
const lut_desc* lut_resources::get_lut_desc(lut l) {
  lut_data* slot = resolve(l);
  return slot != nullptr ? &slot->desc : nullptr;
}

kavo::color::lut_domain lut_resources::get_lut_domain(lut l) {
  lut_data* slot = resolve(l);
  if (slot == nullptr || slot->state.load(std::memory_order_acquire) != lut_data::ready) return {};
  return slot->domain;
}

int32_t lut_resources::get_lut_state(lut l) {
  lut_data* slot = resolve(l);
  // -1 tells a dead handle from a live one in state `fresh`, which is 0.
  return slot != nullptr ? slot->state.load(std::memory_order_acquire) : -1;
}

bool lut_resources::generate_lut_data(int size, fbvector<float>& out, uint8_t channels, int& width, int& height) {
  // Sizes are held to 4..256, which also keeps n - 1 below from being 0.
  const int64_t n = size < 5 ? 4 : std::min(size, 256);
  const int c = channels < 4 ? 3 : 4;
  const int64_t total = n * n * n;
  int64_t w = static_cast<int64_t>(std::sqrt(static_cast<float>(total)));
  int64_t h = w;
  // Finds the sides nearest to a square whose product is exactly n^3. Each failed pass lowers h,
  // at worst to 1, so the loop ends. For n = 8 the total is 512 and the root 22; h falls one by
  // one to 16, where w = 32 fits.
  for (;;) {
    w = (total + h - 1) / h;
    if (w * h == total) break;
    h = total / w;
    if (w * h == total) break;
  }
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  kavo::core::log()->debug("Generating LUT texture for LUT: {}, w: {}, h: {}, channels: {}", n, width, height, c);
  const auto floats = static_cast<size_t>(w * h * c);
  // The buffer only grows, so a caller must go by width x height x channels, not by its size.
  if (out.size() < floats) out.resize(floats, 0.0f);
  const float step = 1.0f / static_cast<float>(n - 1);
  float* cursor = out.data();
  // Red runs fastest, so an entry sits at r + g * n + b * n^2: for n = 4, (1, 2, 3) is entry 57.
  for (int64_t b = 0; b < n; ++b) {
    for (int64_t g = 0; g < n; ++g) {
      for (int64_t r = 0; r < n; ++r) {
        *cursor++ = static_cast<float>(r) * step;
        *cursor++ = static_cast<float>(g) * step;
        *cursor++ = static_cast<float>(b) * step;
        if (c == 4) *cursor++ = 1.0f;
      }
    }
  }
  return true;
}

}  // namespace kavo::system
