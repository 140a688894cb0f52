/*
 * Turns uploads, downloads and copies into tasks that run later on the processor thread, and
 * forwards pushes to the processor. A typed task captures its request by value; its work looks up
 * textures and buffers when it runs, checks sizes and then asks the backend for the blit. A
 * refusal clears executed in the work's context and reaches the completion through a shared flag,
 * because the completion gets a context of its own.
 */
#include "system/transfers/gfx_async.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "core/log/logger.h"
#include "system/gpu/texture_sizes.h"
#include "system/resources/resource_system.h"
#include "system/transfers/gfx_processor.h"

namespace kavo::system::gfx_async {
namespace {

struct resolved_texture {
  texture_desc desc;
  uint32_t name = 0;
};

// Succeeds only with both a description and a nonzero GL name, so callers need a single test for a
// stale id.
bool resolve_texture(texture t, resolved_texture& out) {
  resource_system* resources = resource_system::ptr;
  if (resources == nullptr || !resources->get_texture_desc(t, out.desc)) return false;
  out.name = resources->get_texture_handle(t);
  return out.name != 0;
}

gfx_buffer_data* resolve_buffer(gfx_buffer b) {
  resource_system* resources = resource_system::ptr;
  return resources != nullptr ? resources->resolve(b) : nullptr;
}

// Size of one slice of the given extent in the texture's format. Depth is forced to 1 so that a
// volume texture is not counted with all its slices.
uint64_t region_bytes(const texture_desc& desc, int32_t width, int32_t height) {
  texture_desc region = desc;
  region.width = width;
  region.height = height;
  region.depth = 1;
  return texture_descriptor_bytes(region);
}

// A typed task's work reports a refused blit to its own completion through this flag.
task typed_task(function work_checked, const function& on_complete) {
  // Shared by the two closures and starts true, so a task whose work is never called relies on the
  // completion context alone to say that it did not run.
  auto encoded = std::make_shared<std::atomic<bool>>(true);
  task out;
  out.work = [encoded, work_checked](context& c) {
    if (!gfx_processor::ptr) {
      encoded->store(false);
      return;
    }
    work_checked(c);
    if (!c.executed) encoded->store(false);
  };
  if (on_complete) {
    out.on_complete = [encoded, on_complete](context& c) {
      // Both must hold: the batch finished on the GPU and this task's own blit was encoded. A
      // batch can succeed while one of its tasks was refused.
      c.executed = c.executed && encoded->load();
      on_complete(c);
    };
  }
  return out;
}

}  // namespace

bool push(const task& t) { return gfx_processor::ptr != nullptr && gfx_processor::ptr->push(t); }

bool push_task_array(task* tasks, size_t count) {
  // The tasks are moved out of the caller's array when the queue accepts them; a refusal leaves
  // the array as it was.
  return gfx_processor::ptr != nullptr && gfx_processor::ptr->push_bulk(tasks, count);
}

bool push_task_group(task* tasks, size_t count) {
  if (tasks == nullptr || count == 0) return false;
  // The members are copied, so the caller's array stays intact. Both closures share the copy,
  // which lives until the last of them is destroyed.
  auto members = std::make_shared<fbvector<task>>(tasks, tasks + count);
  task group;
  group.work = [members](context& c) {
    for (auto& member : *members) {
      if (member.work) member.work(c);
    }
  };
  group.on_complete = [members](context& c) {
    for (auto& member : *members) {
      if (member.on_complete) member.on_complete(c);
    }
  };
  return push(group);
}

task new_upload_task(const upload_task& t) {
  return typed_task(
      [t](context& c) {
        resolved_texture target;
        gfx_buffer_data* buffer = resolve_buffer(t.buffer);
        if (!resolve_texture(t.texture, target) || buffer == nullptr || buffer->contents == nullptr) {
          kavo::core::log()->error("gfx_async::upload: stale texture {} or buffer {}", t.texture.id, t.buffer.id);
          c.executed = false;
          return;
        }
        // The whole first slice is written, so the buffer must hold all of it even when the
        // request brings less data or none, in which case the buffer's present contents are
        // uploaded.
        const uint64_t bytes = region_bytes(target.desc, target.desc.width, target.desc.height);
        const bool data_fits = t.data == nullptr || t.size <= buffer->size;
        if (bytes == 0 || bytes > buffer->size || !data_fits) {
          kavo::core::log()->error("gfx_async::upload: {} bytes of data and an image of {} bytes for a buffer of {}",
                                   t.data != nullptr ? t.size : 0, bytes, buffer->size);
          c.executed = false;
          return;
        }
        // Runs on the processor thread, after the push has returned. The request holds a bare
        // pointer, so the caller's memory must stay valid until this copy is done.
        if (t.data != nullptr && t.size != 0) std::memcpy(buffer->contents, t.data, t.size);
        texture_desc slice = target.desc;
        slice.depth = 1;
        if (!gfx_processor::ptr->backend().write_texture(buffer->native, t.texture, slice)) c.executed = false;
      },
      t.on_complete);
}

task new_download_task(const download_task& t) {
  return typed_task(
      [t](context& c) {
        resolved_texture source;
        gfx_buffer_data* buffer = resolve_buffer(t.buffer);
        if (!resolve_texture(t.texture, source) || buffer == nullptr) {
          kavo::core::log()->error("gfx_async::download: stale texture {} or buffer {}", t.texture.id, t.buffer.id);
          c.executed = false;
          return;
        }
        // Zero means the texture's full width, not what remains to the right of x. On a texture 64
        // wide, x 16 with width 0 asks for 16 + 64 = 80 columns and is refused below.
        const int32_t width = t.width != 0 ? t.width : source.desc.width;
        const int32_t height = t.height != 0 ? t.height : source.desc.height;
        const uint64_t bytes = region_bytes(source.desc, width, height);
        // The sums are made in 64 bits, so a large offset plus a large extent cannot wrap around
        // and pass as inside.
        const bool inside = t.x >= 0 && t.y >= 0 && width > 0 && height > 0 &&
                            int64_t{t.x} + width <= source.desc.width && int64_t{t.y} + height <= source.desc.height;
        if (!inside || bytes == 0 || bytes > buffer->size) {
          kavo::core::log()->error("gfx_async::download: region {},{} {}x{} of a {}x{} texture into a buffer of {}",
                                   t.x, t.y, width, height, source.desc.width, source.desc.height, buffer->size);
          c.executed = false;
          return;
        }
        const transfer_backend& backend = gfx_processor::ptr->backend();
        if (backend.wait_for_writer && !backend.wait_for_writer(t.texture)) {
          c.executed = false;
          return;
        }
        texture_readback_copy copy;
        copy.source = t.texture;
        copy.texture_name = source.name;
        copy.desc = source.desc;
        copy.x = t.x;
        copy.y = t.y;
        copy.width = width;
        copy.height = height;
        // Rows are packed without padding, so the pitch is the region's size divided by its rows:
        // 8192 bytes over 32 rows gives 256. The check above has already excluded a height of
        // zero.
        copy.row_pitch = bytes / static_cast<uint64_t>(height);
        copy.buffer = buffer->native;
        copy.buffer_bytes = buffer->size;
        if (!backend.read_texture(copy)) c.executed = false;
      },
      t.on_complete);
}

task new_copy_task(const copy_task& t) {
  return typed_task(
      [t](context& c) {
        resolved_texture source;
        resolved_texture destination;
        // The blit does not scale or convert, so both textures must agree in size, pixel format
        // and type before it is encoded.
        if (!resolve_texture(t.source, source) || !resolve_texture(t.destination, destination) ||
            source.desc.width != destination.desc.width || source.desc.height != destination.desc.height ||
            source.desc.pixel_format != destination.desc.pixel_format || source.desc.type != destination.desc.type) {
          kavo::core::log()->error("gfx_async::copy: textures {} and {} are stale or differ in size or format",
                                   t.source.id, t.destination.id);
          c.executed = false;
          return;
        }
        const transfer_backend& backend = gfx_processor::ptr->backend();
        // The wait comes first and a failed wait skips the copy, so the source is not read before
        // its writer is known to be done. A backend without this function needs no wait.
        if ((backend.wait_for_writer && !backend.wait_for_writer(t.source)) ||
            !backend.copy_texture(t.source, t.destination)) {
          c.executed = false;
        }
      },
      t.on_complete);
}

bool upload(const upload_task& t) { return push(new_upload_task(t)); }
bool download(const download_task& t) { return push(new_download_task(t)); }
bool copy(const copy_task& t) { return push(new_copy_task(t)); }

bool idle() { return gfx_processor::ptr == nullptr || gfx_processor::ptr->idle(); }
size_t size_approx() { return gfx_processor::ptr != nullptr ? gfx_processor::ptr->size_approx() : 0; }
int concurrent_tasks() {
  return gfx_processor::ptr != nullptr ? static_cast<int>(gfx_processor::ptr->batch_size.load()) : 0;
}

}  // namespace kavo::system::gfx_async
