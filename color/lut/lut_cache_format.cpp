/*
 * Checks and writes binary lattice caches that are tied to their source by its modification time.
 * The reader takes the first 16 bytes, settles magic, version and source time, and only then reads
 * the 32 bytes that describe the lattice, leaving the floats to its caller. The writer fills a
 * temporary file beside the target and gives it the final name once it is written and closed.
 * Header and floats go to disk as they lie in memory, so both directions depend on the same struct
 * layout and byte order.
 */
#include "color/lut/lut_cache_format.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <random>
#include <string>

#include "color/lut/lut.h"
#include "core/fs/fd_write.h"
#include "core/fs/file_status.h"
#include "core/log/logger.h"

namespace kavo::color {
namespace {

constexpr char cache_magic[4] = {'K', 'S', 'L', 'C'};

// The fields fall on offsets 0, 4, 8, 16, 20, 24 and 36 and end at 48 without padding. A field
// that is moved or resized changes the format and needs a new LUT_CACHE_VERSION.
struct cache_header {
  char magic[4];
  uint32_t version;
  int64_t source_time;
  uint32_t channels;
  uint32_t size;
  float domain_min[3];
  float domain_max[3];
};
static_assert(sizeof(cache_header) == lut_cache_header_bytes);

// The oldest header: magic, version and time only. Files that short hold no layout to check.
constexpr uint64_t version_header_bytes = 16;

// A source that has gone is a cache miss, not an error of the load.
std::optional<int64_t> source_time(const fbstring& path) {
  try {
    return kavo::fs::last_write_time(path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The name extends the target's own, so both lie in one directory and the rename stays within a
// file system. The process id separates processes and the random number separates threads, each of
// which has its own generator and needs no lock.
fbstring temporary_name(const fbstring& cache_path) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return cache_path + "." + std::to_string(::getpid()) + "." + std::to_string(random()) + ".tmp";
}

// Moves `from` to `to` unless something already exists at `to`.
bool rename_no_replace(const fbstring& from, const fbstring& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only these two errors lead to the fallback; any other, such as EEXIST when another writer came
  // first, ends the attempt.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without RENAME_NOREPLACE: link() fails as well when `to` exists.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

}  // namespace

bool open_lut_cache(regular_file& file, const fbstring& cache_path, const fbstring& source_path, uint32_t channels,
                    lut_cache_layout& layout, const char* method) {
  auto log = core::log();
  if (file.fd() < 0) return false;
  const auto& status = file.status();
  if (status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    log->debug("{}: ignoring {}: not owned by this user or writable by others", method, cache_path);
    return false;
  }
  cache_header header{};
  if (file.size() <= version_header_bytes || !file.read_exact(&header, version_header_bytes)) return false;
  if (std::memcmp(header.magic, cache_magic, sizeof cache_magic) != 0) {
    log->debug("{}: invalid magic (legacy or corrupt cache)", method);
    return false;
  }
  if (header.version != LUT_CACHE_VERSION) {
    log->debug("{}: version mismatch (cache={}, expected={})", method, header.version, LUT_CACHE_VERSION);
    return false;
  }
  const auto time = source_time(source_path);
  if (!time) {
    log->debug("{}: source {} is gone", method, source_path);
    return false;
  }
  // Any difference counts, not just a newer time, so a source replaced by an older copy also
  // invalidates the cache.
  if (*time != header.source_time) {
    log->debug("{}: cache invalidated (source modified)", method);
    return false;
  }
  // The first read stopped at byte 16, so this one continues there and fills the rest of the same
  // struct.
  if (file.size() < lut_cache_header_bytes ||
      !file.read_exact(reinterpret_cast<char*>(&header) + version_header_bytes,
                       lut_cache_header_bytes - version_header_bytes)) {
    log->debug("{}: ignoring {}: header cut short", method, cache_path);
    return false;
  }
  layout.channels = header.channels;
  layout.size = header.size;
  std::memcpy(layout.domain.min, header.domain_min, sizeof header.domain_min);
  std::memcpy(layout.domain.max, header.domain_max, sizeof header.domain_max);
  if (layout.channels != channels) {
    log->debug("{}: ignoring {}: {} floats a point, {} wanted", method, cache_path, layout.channels, channels);
    return false;
  }
  if (layout.size < lut::min_size || layout.size > lut::max_size || !is_usable(layout.domain)) {
    log->debug("{}: ignoring {}: lattice size {} or its domain is not usable", method, cache_path, layout.size);
    return false;
  }
  // The size limits were checked first, so this product cannot overflow: 256 with 4 channels gives
  // 268435456 bytes. A lattice of 33 with 3 channels must be 48 + 35937 * 3 * 4 = 431292 bytes
  // long.
  if (file.size() != lut_cache_header_bytes + layout.floats() * sizeof(float)) {
    log->debug("{}: ignoring {}: length {} is not a lattice of {}", method, cache_path, file.size(), layout.size);
    return false;
  }
  return true;
}

bool write_lut_cache(const fbstring& cache_path, const fbstring& source_path, const lut_cache_layout& layout,
                     const float* values, const char* method) {
  auto log = core::log();
  const auto time = source_time(source_path);
  if (!time || values == nullptr || layout.size < lut::min_size || layout.size > lut::max_size ||
      (layout.channels != 3 && layout.channels != 4) || !is_usable(layout.domain)) {
    log->debug("{}: nothing to cache for {}", method, source_path);
    return false;
  }
  const fbstring temporary = temporary_name(cache_path);
  // Mode 0600 also meets the reader's demand that neither group nor others can write the file.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    log->debug("{}: cannot create {}: {}", method, temporary, std::strerror(errno));
    return false;
  }
  cache_header header{};
  std::memcpy(header.magic, cache_magic, sizeof cache_magic);
  header.version = LUT_CACHE_VERSION;
  header.source_time = *time;
  header.channels = layout.channels;
  header.size = static_cast<uint32_t>(layout.size);
  std::memcpy(header.domain_min, layout.domain.min, sizeof header.domain_min);
  std::memcpy(header.domain_max, layout.domain.max, sizeof header.domain_max);
  const bool written = kavo::fs::write_all(fd, &header, sizeof header) &&
                       kavo::fs::write_all(fd, values, layout.floats() * sizeof(float));
  // The file is closed even after a failed write, and a failed close counts as a failed write.
  const bool closed = ::close(fd) == 0;
  // The order matters: the rename is tried only for a file that was written and closed without
  // error.
  if (!written || !closed || !rename_no_replace(temporary, cache_path)) {
    log->debug("{}: {} not written: {}", method, cache_path, std::strerror(errno));
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace kavo::color
