/*
 * Moves whole images between a GL texture and the shared-memory surface paired with it. Refresh
 * copies the surface in when its sequence number differs from the one kept in the slot; publish
 * starts a read-back into a free pack buffer, and landing later writes that buffer out to the
 * surface. Both refresh and publish land finished read-backs first, so the slot's sequence number
 * and the pack buffers are up to date before they are consulted. Landing stores the sequence
 * number its own write produced, which keeps a published image from being uploaded again.
 */
#include "system/backends/shared_surface_textures.h"

#include <epoxy/gl.h>

#include <cstring>

#include "core/log/logger.h"
#include "system/backends/gl_buffers.h"
#include "system/backends/gl_pixel_formats.h"
#include "system/backends/gl_sync_point.h"
#include "system/backends/gl_texture_writers.h"
#include "system/backends/gl_textures.h"
#include "system/backends/gl_thread_context.h"
#include "system/surfaces/shared_surface.h"
#include "system/resources/texture_data.h"

namespace kavo::system {
namespace {

// A writer that tears the straight copy gets this many snapshot tries before the call gives up.
constexpr int snapshot_attempts = 4;

// Made on first need, so a texture that never publishes and never meets a torn copy carries no
// transfer state. The reference holds until release_surface_transfer_backend resets the pointer.
surface_transfer_state& transfer_of(texture_data& slot) {
  if (slot.surface_transfer == nullptr) slot.surface_transfer = std::make_shared<surface_transfer_state>();
  return *slot.surface_transfer;
}

void upload(uint32_t texture, const shared_surface* surface, const gl_pixel_format& format, const void* pixels) {
  // Row length is context state that an earlier upload may have changed; zero makes GL take it
  // from the width passed below.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTextureSubImage2D(texture, 0, 0, 0, surface->width, surface->height, format.format, format.type, pixels);
}

// On failure the pack keeps its name of 0, so the next publish that picks it tries to make the
// buffer again.
bool make_pack_buffer(surface_transfer_state::pack_buffer& pack, uint64_t bytes) {
  gfx_buffer_backend_create_state made;
  if (!create_gfx_buffer_backend(&made, gfx_buffer_desc{bytes, 1})) return false;
  pack.name = made.native;
  pack.mapped = static_cast<uint8_t*>(made.contents);
  return true;
}

}  // namespace

bool is_shared_surface_format(uint32_t pixel_format) {
  switch (pixel_format) {
    case texture::R16:
    case texture::RG16:
    case texture::RGBA8:
    case texture::RGB10A2:
    case texture::RGBA16F:
    case texture::RGBA32F:
      return true;
    default:
      return false;
  }
}

bool surface_matches(const shared_surface* surface, const texture_desc& desc) {
  return surface != nullptr && desc.type == 0 && surface->width == desc.width && surface->height == desc.height &&
         surface->pixel_format == desc.pixel_format;
}

bool refresh_texture_from_surface_backend(texture_data* slot) {
  if (slot == nullptr || slot->desc.iosurface == nullptr) return false;
  if (!gl_require_context("refresh_texture_from_surface_backend")) return false;
  land_surface_publishes_backend(slot);  // our own image, once landed, is not news
  const shared_surface* surface = slot->desc.iosurface;
  const uint32_t name = get_texture_handle_backend(slot);
  const gl_pixel_format* format = gl_pixel_format_for(surface->pixel_format);
  if (name == 0 || format == nullptr) return false;
  // Read before the pixels are touched: the check after the upload compares against this value,
  // and a later reading could miss a write that had already begun.
  const uint64_t sequence = shared_surface_sequence(surface);
  // Odd: a writer is in the middle of an image; the next call sees it whole.
  if (sequence == slot->surface_sequence || (sequence & 1u) != 0) return false;
  // GL has copied client memory by the time the call returns: the check after it covers the copy.
  upload(name, surface, *format, surface->pixels);
  // The slot must record the image that was really uploaded. If a copy begun at sequence 8 is torn
  // and the snapshot is taken at 10, then 10 is stored.
  uint64_t copied = sequence;
  if (!shared_surface_unchanged_since(surface, sequence)) {
    // Torn by a writer: a snapshot that no writer touched replaces what was uploaded.
    surface_transfer_state& transfer = transfer_of(*slot);
    if (transfer.staging.size() != surface->pixel_bytes) transfer.staging.resize(surface->pixel_bytes);
    // The bounded attempt runs first; the second read is reached only when it fails. Either one
    // sets `copied` to go with the snapshot.
    if (!try_read_shared_surface(surface, transfer.staging.data(), transfer.staging.size(), &copied,
                                 snapshot_attempts) &&
        !read_shared_surface(surface, transfer.staging.data(), transfer.staging.size(), &copied)) {
      kavo::core::log()->error("refresh_texture_from_surface_backend: '{}' torn by a writer that never let go",
                               slot->label_text);
      // The torn upload has already changed the texture, so the write is noted although the call
      // fails. The slot's sequence number stays as it was, which lets the next refresh try again.
      note_texture_write(slot);
      return false;
    }
    upload(name, surface, *format, transfer.staging.data());
  }
  note_texture_write(slot);
  slot->surface_sequence = copied;
  return true;
}

bool publish_texture_to_surface_backend(texture_data* slot) {
  if (slot == nullptr || slot->desc.iosurface == nullptr) return false;
  if (!gl_require_context("publish_texture_to_surface_backend")) return false;
  shared_surface* surface = slot->desc.iosurface;
  const uint32_t name = get_texture_handle_backend(slot);
  const gl_pixel_format* format = gl_pixel_format_for(surface->pixel_format);
  if (name == 0 || format == nullptr) return false;
  // Landing comes before the search below because it can free a pack buffer whose fence has
  // signalled, where this image would otherwise be skipped.
  land_surface_publishes_backend(slot);
  surface_transfer_state& transfer = transfer_of(*slot);
  surface_transfer_state::pack_buffer* free_pack = nullptr;
  // A null point marks a pack as free. When both are free the second is taken; the choice does not
  // matter, since landing goes by `order` and not by position.
  for (auto& pack : transfer.packs) {
    if (pack.point == nullptr) free_pack = &pack;
  }
  if (free_pack == nullptr) {
    kavo::core::log()->debug("publish_texture_to_surface_backend: '{}' skipped; two images still on the GPU",
                             slot->label_text);
    return false;
  }
  if (free_pack->name == 0 && !make_pack_buffer(*free_pack, surface->pixel_bytes)) {
    kavo::core::log()->error("publish_texture_to_surface_backend: no pack buffer for '{}'", slot->label_text);
    return false;
  }
  if (!wait_for_texture_writer(slot)) return false;
  check_texture_visible(slot, "publish_texture_to_surface_backend");
  glBindBuffer(GL_PIXEL_PACK_BUFFER, free_pack->name);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  // With a pack buffer bound, the null pointer means offset 0 in that buffer, so GL queues the
  // copy instead of writing to client memory.
  glGetTextureImage(name, 0, format->format, format->type, static_cast<GLsizei>(surface->pixel_bytes), nullptr);
  // Left bound, the buffer would also receive the pixels of later read-backs meant for client
  // memory.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  // The read-back lands in the mapping by the time the work's fence has signalled.
  glMemoryBarrier(GL_CLIENT_MAPPED_BUFFER_BARRIER_BIT);
  // A fence covers only commands issued before it, so it has to follow both the read-back and the
  // barrier.
  free_pack->point = sync_point_for_work_so_far();
  free_pack->order = ++transfer.issued;
  // Without a sync point the pack still counts as free: this image never lands and a later publish
  // may reuse the buffer.
  return free_pack->point != nullptr;
}

bool land_surface_publishes_backend(texture_data* slot) {
  if (slot == nullptr || slot->desc.iosurface == nullptr || slot->surface_transfer == nullptr) return false;
  shared_surface* surface = slot->desc.iosurface;
  surface_transfer_state& transfer = *slot->surface_transfer;
  bool landed = false;
  // Each pass takes the waiting pack with the lowest order and stops if its fence is still
  // pending. With orders 5 and 6 waiting and only 6 finished, nothing lands yet.
  for (;;) {
    surface_transfer_state::pack_buffer* oldest = nullptr;
    for (auto& pack : transfer.packs) {
      if (pack.point != nullptr && (oldest == nullptr || pack.order < oldest->order)) oldest = &pack;
    }
    // In issue order: a newer image never lands before an older one.
    if (oldest == nullptr || !sync_point_reached(*oldest->point)) break;
    // Cleared before the write, so the pack is free whether or not the write succeeds. A failed
    // write drops the image, and `continue` would pick the same pack forever if the point were
    // still set.
    oldest->point.reset();
    if (!write_shared_surface(surface, oldest->mapped, surface->pixel_bytes)) continue;
    // Our own image: the next refresh has nothing new to copy in.
    slot->surface_sequence = shared_surface_sequence(surface);
    landed = true;
  }
  return landed;
}

// Images still waiting in the packs are dropped, not landed. Resetting the state also lets a later
// publish start over with new buffers.
void release_surface_transfer_backend(texture_data* slot) {
  if (slot == nullptr || slot->surface_transfer == nullptr) return;
  for (auto& pack : slot->surface_transfer->packs) {
    gfx_buffer_data buffer{pack.name, pack.mapped, 0, 1};
    release_gfx_buffer_backend(&buffer);
  }
  slot->surface_transfer.reset();
}

}  // namespace kavo::system
