/*
 * Returns a texture slot to its initial values, and stores a description in it with the byte size
 * that follows from it.
 */
#include "system/resources/texture_data.h"

#include "system/gpu/texture_sizes.h"

namespace kavo::system {

void reset_texture_slot(texture_data& slot) {
  slot.desc = texture_desc{};
  slot.byte_size = 0;
  // Overwrites the names without deleting anything, so native objects must be released or handed
  // over beforehand.
  slot.native = texture_native{};
  slot.owns_native = true;
  slot.linked = texture{};
  slot.current_buffer = 0;
  slot.last_release_frame = 0;
  slot.ref_count.store(1, std::memory_order_relaxed);
  slot.label_text.clear();
  slot.surface_sequence = 0;
  slot.surface_transfer.reset();
  slot.writer.reset();
}

void store_texture_desc(texture_data& slot, const texture_desc& desc) {
  slot.label_text = desc.label != nullptr ? desc.label : "";
  slot.desc = desc;
  // The assignment above copied the caller's label pointer, which need not outlive the call.
  slot.desc.label = slot.label_text.c_str();
  slot.byte_size = texture_descriptor_bytes(desc);
}

}  // namespace kavo::system
