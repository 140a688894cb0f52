/*
 * Reads surfaces through a read-only descriptor, with every access going through one helper that
 * either fills the whole range or fails. Opening runs a chain of checks on the object and its
 * header and keeps the resulting layout, which fixes the size and place of the pixels for later
 * reads. An image read then takes the sequence number, the pixels and the number again, and leaves
 * any retry to the caller.
 */
#include "system/surfaces/shared_surface_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <system_error>

#include "core/log/logger.h"

namespace kavo::system {
namespace {

std::string reader_os_error() { return std::error_code(errno, std::generic_category()).message(); }

// The whole range, or false at the object's end or on an error.
bool pread_all(int fd, void* out, size_t bytes, uint64_t offset) {
  auto* at = static_cast<uint8_t*>(out);
  while (bytes > 0) {
    // pread may return less than asked. If 60 of 100 bytes come, the next round asks for 40,
    // starting 60 further on.
    const ssize_t got = pread(fd, at, bytes, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    // 0 means the object's end; going on would loop for ever.
    if (got <= 0) return false;
    at += got;
    bytes -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

}  // namespace

shared_surface_reader* open_shared_surface_reader(const char* name) {
  auto log = kavo::core::log();
  if (!is_valid_shared_surface_name(name)) {
    log->error("shared_surface_reader::open: refused name '{}'", name != nullptr ? name : "");
    return nullptr;
  }
  const int fd = shm_open(name, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    log->error("shared_surface_reader::open '{}': shm_open failed: {}", name, reader_os_error());
    return nullptr;
  }
  struct stat info {};
  // Zeroed so that the refusal message below has defined values to print when the header was not
  // read.
  shared_surface_header header{};
  shared_surface_layout layout;
  const char* refusal = nullptr;
  // The order matters: owner, mode and size mean something only after fstat succeeds, and the
  // header is read only once the object's owner and mode have passed.
  if (fstat(fd, &info) != 0) {
    refusal = "fstat failed";
  } else if (!S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
    refusal = "not an object of this user";
  } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    refusal = "writable by others";
  } else if (!pread_all(fd, &header, sizeof header, 0)) {
    refusal = "too small for a surface header";
  } else if (!check_shared_surface_header(header, static_cast<uint64_t>(info.st_size), layout)) {
    refusal = "not a valid surface";
  }
  if (refusal != nullptr) {
    log->error("shared_surface_reader::open '{}': {} (size {}, {}x{}, format {})", name, refusal,
               static_cast<int64_t>(info.st_size), header.width, header.height, header.pixel_format);
    close(fd);
    return nullptr;
  }
  auto* reader = new shared_surface_reader;
  reader->name = name;
  // From here the reader owns the descriptor, and close_shared_surface_reader closes it.
  reader->fd = fd;
  reader->layout = layout;
  return reader;
}

void close_shared_surface_reader(shared_surface_reader* reader) {
  if (reader == nullptr) return;
  if (reader->fd >= 0) close(reader->fd);
  delete reader;
}

bool read_shared_surface_reader_sequence(const shared_surface_reader* reader, uint64_t& sequence) {
  if (reader == nullptr || reader->fd < 0) return false;
  uint64_t value = 0;
  // The number sits 40 bytes into the header. It goes through a local, so `sequence` keeps its old
  // value when the read fails.
  if (!pread_all(reader->fd, &value, sizeof value, offsetof(shared_surface_header, sequence))) return false;
  sequence = value;
  return true;
}

surface_read_result read_shared_surface_image(const shared_surface_reader* reader, void* out, size_t bytes,
                                              uint64_t& sequence) {
  if (reader == nullptr || out == nullptr || bytes != reader->layout.pixel_bytes) return surface_read_result::lost;
  uint64_t before = 0;
  if (!read_shared_surface_reader_sequence(reader, before)) return surface_read_result::lost;
  // An odd number means a write is in progress, so the pixel copy is skipped.
  if ((before & 1u) != 0) return surface_read_result::busy;
  if (!pread_all(reader->fd, out, bytes, reader->layout.header_bytes)) return surface_read_result::lost;
  uint64_t after = 0;
  if (!read_shared_surface_reader_sequence(reader, after)) return surface_read_result::lost;
  // If 6 was read before and 7 or 8 now, a writer came in between. `out` may then hold parts of
  // two images, and `sequence` is left alone.
  if (after != before) return surface_read_result::busy;
  sequence = before;
  return surface_read_result::copied;
}

}  // namespace kavo::system
