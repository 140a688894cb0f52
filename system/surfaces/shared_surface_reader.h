#pragma once
// Reading a shared-memory surface that another process writes, through its descriptor rather than a
// mapping. The writer owns the object and may shrink or remove it at any time: a read through a
// mapping would then fault (SIGBUS) on the pages that went, a read through pread only comes up short.
// Nothing beyond the object's real size is ever asked for, whatever its header claims: the header is
// checked once against the object's size at opening, and every later read is bounded by that check and
// by the kernel's own end of the object.
//
// The tearing rule is the writer's (shared_surface.h): the sequence number, the pixels and the sequence
// number again, each its own system call, so neither the compiler nor the processor (x86-64 keeps loads
// in order) moves one read past another; the image counts only when both numbers are the same even
// value.
#include <cstddef>
#include <cstdint>

#include "core/fbstring.h"
#include "system/surfaces/shared_surface.h"

namespace kavo::system {

struct shared_surface_reader {
  fbstring name;
  int fd = -1;
  shared_surface_layout layout;  // from the checked header
};

// Opens a surface of this user (objects of another user, or writable by others, are refused) for
// reading. Null with a logged error when the name, the object or its header is bad.
shared_surface_reader* open_shared_surface_reader(const char* name);
void close_shared_surface_reader(shared_surface_reader* reader);

// The sequence number now; false when the object no longer holds a header.
bool read_shared_surface_reader_sequence(const shared_surface_reader* reader, uint64_t& sequence);

enum class surface_read_result : uint8_t {
  copied,  // `out` holds one whole image, `sequence` the (even) number it was published under
  busy,    // a writer was at it; try again
  lost,    // the object shrank or went, or `bytes` is not the image's size
};
// One attempt at a whole image of layout.pixel_bytes bytes.
surface_read_result read_shared_surface_image(const shared_surface_reader* reader, void* out, size_t bytes,
                                              uint64_t& sequence);

}  // namespace kavo::system
