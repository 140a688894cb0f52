/*
 * Loops over write until the whole buffer is out, moving on by what each call took.
 */
#include "core/fs/fd_write.h"

#include <unistd.h>

#include <cerrno>

namespace kavo::fs {

bool write_all(int fd, const void* data, size_t size) {
  const auto* cursor = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = ::write(fd, cursor, size);
    if (put < 0 && errno == EINTR) continue;
    // Zero counts as failure, since retrying it could loop for ever.
    if (put <= 0) return false;
    cursor += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

}  // namespace kavo::fs
