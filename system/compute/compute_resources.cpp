/*
 * Owns the slots of compute buffers and dispatch groups and passes the actual GPU work to the
 * backend functions. A group is created, receives dispatches, and is then committed; a failed
 * dispatch is remembered in the group instead of being returned, so the completion callback can
 * find it there. Handles are resolved again on each call, and a stale one makes the call fail or
 * do nothing.
 */
#include "system/compute/compute_resources.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "core/log/logger.h"
#include "system/backends/gl_backend_context.h"
#include "system/backends/gl_compute.h"
#include "system/resources/resource_system.h"
#include "system/shaders/shader_resources.h"
#include "system/tasks/task_manager.h"

namespace kavo::system {

compute_resources* compute_resources::ptr = nullptr;

namespace {

constexpr int max_kernel_index = 31;

// Null for an id of 0, before shader_resources exists, or when the lookup finds nothing; callers
// need only the one null check.
compute_data* compute_state(compute c) {
  return c.id != 0 && shader_resources::ptr != nullptr ? shader_resources::ptr->get_compute_data(c) : nullptr;
}

// The text is logged before it is moved into the group, which leaves it unspecified. A later
// failure in the same group replaces the earlier text.
void mark_failed(compute_dispatch_group_data* group, fbstring text) {
  kavo::core::log()->error("compute_resources::dispatch_compute: {}", text);
  group->failed = true;
  group->error = std::move(text);
}

}  // namespace

// ---- compute buffers ----------------------------------------------------------------------------

compute_buffer compute_resources::new_compute_buffer(const compute_buffer_desc& desc) {
  // The GPU buffer is made before a slot is taken, so a failed creation uses up no slot; in
  // return, a full slot table means the new buffer has to be released again below.
  compute_buffer_data made;
  if (!create_compute_buffer_backend(&made, desc)) return {};
  const compute_buffer b{m_buffers.emplace()};
  compute_buffer_data* slot = m_buffers.get(b.id);
  if (slot == nullptr) {
    kavo::core::log()->error("compute_resources::new_compute_buffer: no free compute buffer slot ({} bytes)",
                             made.length);
    release_all_compute_buffers_backend(&made);
    return {};
  }
  *slot = made;
  return b;
}

bool compute_resources::read_compute_buffer(compute_buffer b, void* dst, size_t size, size_t offset) {
  compute_buffer_data* slot = resolve(b);
  return slot != nullptr && read_compute_buffer_backend(slot, dst, size, offset);
}

bool compute_resources::write_compute_buffer(compute_buffer b, const void* src, size_t size, size_t offset) {
  compute_buffer_data* slot = resolve(b);
  return slot != nullptr && write_compute_buffer_backend(slot, src, size, offset);
}

bool compute_resources::clear_compute_buffer(compute_buffer b) {
  compute_buffer_data* slot = resolve(b);
  return slot != nullptr && clear_compute_buffer_backend(slot);
}

bool compute_resources::read_compute_buffer_or_cpu(compute_buffer b, void* dst, size_t size, range cpu_copy,
                                                   size_t offset) {
  // The caller's copy stands in only when compute is unavailable and a copy was given; otherwise
  // the call is a plain GPU read.
  if (is_compute_available() || cpu_copy.data == nullptr) return read_compute_buffer(b, dst, size, offset);
  // Offset is tested first so that the subtraction cannot wrap, and offset + size is avoided
  // because it could. With a copy of 100 bytes, 20 bytes at 90 are refused, since only 10 remain.
  if (dst == nullptr || offset > cpu_copy.size || size > cpu_copy.size - offset) {
    kavo::core::log()->error("compute_resources::read_compute_buffer_or_cpu: {} bytes at {} do not fit a copy of {}",
                             size, offset, cpu_copy.size);
    return false;
  }
  std::memcpy(dst, static_cast<const uint8_t*>(cpu_copy.data) + offset, size);
  return true;
}

uint64_t compute_resources::compute_buffer_length(compute_buffer b) {
  compute_buffer_data* slot = resolve(b);
  return slot != nullptr ? slot->length : 0;
}

void compute_resources::release(compute_buffer b, int, const char*) {
  compute_buffer_data* slot = resolve(b);
  if (slot == nullptr) return;
  // The backend release needs the slot's contents, so it runs before the handle is removed.
  release_all_compute_buffers_backend(slot);
  m_buffers.remove(b.id);
}

void compute_resources::release_all_compute_buffers() {
  uint32_t released = 0;
  for (uint32_t index = 0; index < compute_buffer::capacity; ++index) {
    const uint8_t generation = m_buffers.generation(index);
    // Slots are looked up by id, so one is rebuilt from the index and its current generation; an
    // index that resolves to nothing is skipped.
    compute_buffer_data* slot = m_buffers.get(make_resource_id(index, generation));
    if (slot == nullptr) continue;
    release_all_compute_buffers_backend(slot);
    ++released;
  }
  if (released != 0) kavo::core::log()->debug("Released {} compute buffers", released);
}

// ---- dispatch groups ----------------------------------------------------------------------------

compute_dispatch_group compute_resources::new_compute_group(const compute_dispatch_group_desc& desc) {
  const compute_dispatch_group g{m_groups.emplace()};
  compute_dispatch_group_data* group = m_groups.get(g.id);
  if (group == nullptr) {
    kavo::core::log()->error("compute_resources::new_compute_group: no free group slot");
    return {};
  }
  create_compute_group_backend(group, desc);
  return g;
}

void compute_resources::dispatch_compute(compute c, const compute_dispatch_desc& desc) {
  // Looked up before the checks so that a bad kernel index or compute handle can be recorded in
  // the group, where the committer will see it.
  compute_dispatch_group_data* group = get_compute_group_data(desc.group);
  if (desc.kernel < 0 || desc.kernel > max_kernel_index || compute_state(c) == nullptr) {
    if (group != nullptr) mark_failed(group, "dispatch_compute: invalid/stale compute or group");
    return;
  }
  if (desc.group.id == 0) return;
  // Read again: another thread may have released either while this one looked.
  compute_data* state = compute_state(c);
  group = get_compute_group_data(desc.group);
  if (group == nullptr) return;
  if (state == nullptr) {
    mark_failed(group, "dispatch_compute: invalid/stale compute or group");
    return;
  }
  // The range check above allows indices up to 31, which is not the bound of this array. An index
  // at or past max_kernels passes a null description to the backend instead of reading beyond the
  // end.
  const glsl_program_desc* kernel_desc =
      desc.kernel < compute_desc::max_kernels ? state->kernel_descs[desc.kernel] : nullptr;
  fbstring error;
  // The lambda lets the backend turn buffer handles into their data without access to this class's
  // slot table.
  const bool encoded = dispatch_compute_backend(
      resource_system::ptr, state, group, desc, kernel_desc, [this](compute_buffer b) { return resolve(b); }, error);
  if (!encoded) {
    mark_failed(group, std::move(error));
    return;
  }
  // Atomic because several threads may dispatch into the same group at once. Only dispatches that
  // were encoded are counted; the failure path has returned by now.
  std::atomic_ref<uint32_t>(group->dispatches[0]).fetch_add(1);
  std::atomic_ref<uint32_t>(group->dispatches[1]).fetch_add(1);
}

void compute_resources::commit_compute(compute_dispatch_group g, std::function<void(compute_dispatch_group)> done) {
  compute_dispatch_group_data* group = get_compute_group_data(g);
  if (group == nullptr) return;
  // On success nothing more happens here: the backend has been given the group and the callback.
  if (commit_compute_backend(g, group, done)) return;
  // No command buffer will ever complete for this group: report it failed now.
  if (!group->failed) {
    group->failed = true;
    group->error = "commit_compute: no command buffer";
  }
  // The callback runs before the release, while the handle still resolves and the group's error
  // can be read.
  if (done) done(g);
  enqueue_release(g);
}

void compute_resources::release(compute_dispatch_group g) { m_groups.remove(g.id); }

void compute_resources::enqueue_release(compute_dispatch_group g) {
  // A handle that is already stale queues nothing.
  if (!m_groups.is_valid(g.id)) return;
  // The deferred queue drops actions while the task manager is not running: the slot goes back now.
  if (resource_system::ptr == nullptr || task_manager::ptr == nullptr || !task_manager::ptr->is_running()) {
    release(g);
    return;
  }
  // The action keeps a plain pointer to this object, which must therefore still exist when the
  // queue runs it. The handle is copied, and if the group was released in the meantime it is
  // simply stale.
  resource_system::ptr->enqueue_custom_action([this, g] { release(g); }, 0);
}

// ---- queries ------------------------------------------------------------------------------------

bool is_compute_available() { return is_compute_available_backend(); }

// The backend is called even without a state; the last argument tells it whether the handle
// resolved.
int32_t max_threads_per_threadgroup_x(compute c, int kernel) {
  const compute_data* state = compute_state(c);
  return max_threads_per_threadgroup_x_backend(state, kernel, state != nullptr);
}

int32_t max_total_threads_per_threadgroup(compute c, int kernel) {
  const compute_data* state = compute_state(c);
  return max_total_threads_per_threadgroup_backend(state, kernel, state != nullptr);
}

compute_threads get_compute_threads_per_threadgroup(compute c, int kernel) {
  const compute_data* state = compute_state(c);
  // The index is checked before it is used on kernel_descs. A stale handle, an index out of range
  // or a kernel without a description all give a default result, as does a backend that cannot
  // report the size.
  if (state == nullptr || kernel < 0 || kernel >= compute_desc::max_kernels || state->kernel_descs[kernel] == nullptr) {
    return {};
  }
  uint32_t size[3] = {0, 0, 0};
  if (!compute_local_size_backend(state, kernel, size)) return {};
  return {size[0], size[1], size[2]};
}

}  // namespace kavo::system
