#pragma once
// Writing through a raw descriptor, for files opened with flags Boost.Filesystem does not offer
// (O_EXCL, O_NOFOLLOW).
#include <cstddef>

namespace kavo::fs {

// Writes all `size` bytes, going on after short writes and interrupted calls; false on an error
// (errno says which) or when the descriptor takes nothing.
bool write_all(int fd, const void* data, size_t size);

}  // namespace kavo::fs
