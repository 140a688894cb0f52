// The LUT cache file: "KSLC", a u32 version, the source's i64 modification time, then the lattice as
// N^3 RGB floats, host byte order. It lives in the shared /tmp under a predictable name, so it is read
// only when this user owns it and nobody else can write it, and it is created exclusively under a
// temporary name and renamed into place without replacing anything.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <optional>
#include <random>

#include "color/io/regular_file.h"
#include "color/lut/lut.h"
#include "core/fs/file_status.h"
#include "core/log/logger.h"

namespace kavo::color {
namespace {

constexpr char cache_magic[4] = {'K', 'S', 'L', 'C'};
constexpr uint64_t header_bytes = 16;
constexpr uint64_t point_bytes = 12;

struct cache_header {
  char magic[4];
  uint32_t version;
  int64_t source_time;
};
static_assert(sizeof(cache_header) == header_bytes);

// A source that has gone is a cache miss, not an error of the load.
std::optional<int64_t> source_time(const fbstring& path) {
  try {
    return kavo::fs::last_write_time(path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// N when the length is exactly a header and a whole cube of N >= 2 RGB points, else 0.
uint64_t lattice_size_of_length(uint64_t length) {
  if (length < header_bytes + point_bytes || (length - header_bytes) % point_bytes != 0) return 0;
  const uint64_t points = (length - header_bytes) / point_bytes;
  const auto guess = static_cast<uint64_t>(std::llround(std::cbrt(static_cast<double>(points))));
  for (uint64_t n = guess > 0 ? guess - 1 : 0; n <= guess + 1; ++n) {
    if (n * n * n == points) return (n >= lut::min_size && n <= lut::max_size) ? n : 0;
  }
  return 0;
}

bool write_all(int fd, const void* data, size_t size) {
  const auto* cursor = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = ::write(fd, cursor, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    cursor += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

fbstring temporary_name(const fbstring& cache_path) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return cache_path + "." + std::to_string(::getpid()) + "." + std::to_string(random()) + ".tmp";
}

// Moves `from` to `to` unless something already exists at `to`.
bool rename_no_replace(const fbstring& from, const fbstring& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without RENAME_NOREPLACE: link() fails as well when `to` exists.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

}  // namespace

bool lut::read_cache(const fbstring& cache_path) {
  auto log = core::log();
  regular_file file(cache_path, false);
  if (file.fd() < 0) return false;
  const auto& status = file.status();
  if (status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    log->debug("Lut::read_cache: ignoring {}: not owned by this user or writable by others", cache_path);
    return false;
  }
  const uint64_t n = lattice_size_of_length(file.size());
  if (n == 0) {
    log->debug("Lut::read_cache: ignoring {}: length {} is no whole lattice", cache_path, file.size());
    return false;
  }
  cache_header header{};
  if (!file.read_exact(&header, sizeof header)) return false;
  if (std::memcmp(header.magic, cache_magic, sizeof cache_magic) != 0) {
    log->debug("Lut::read_cache: invalid magic (legacy or corrupt cache)");
    return false;
  }
  if (header.version != LUT_CACHE_VERSION) {
    log->debug("Lut::read_cache: version mismatch (cache={}, expected={})", header.version, LUT_CACHE_VERSION);
    return false;
  }
  const auto time = source_time(m_path);
  if (!time) {
    log->debug("Lut::read_cache: source {} is gone", m_path);
    return false;
  }
  if (*time != header.source_time) {
    log->debug("Lut::read_cache: cache invalidated (source modified)");
    return false;
  }
  fbvector<float> values(n * n * n * 3);
  if (!file.read_exact(values.data(), values.size() * sizeof(float))) return false;
  m_values.swap(values);
  set_size(n);
  return true;
}

void lut::create_cache(const fbstring& cache_path) {
  auto log = core::log();
  const auto time = source_time(m_path);
  const uint64_t floats = std::min<uint64_t>(m_values.size(), full_size());
  if (!time || floats == 0) {
    log->debug("Lut::create_cache: nothing to cache for {}", m_path);
    return;
  }
  const fbstring temporary = temporary_name(cache_path);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    log->debug("Lut::create_cache: cannot create {}: {}", temporary, std::strerror(errno));
    return;
  }
  cache_header header{};
  std::memcpy(header.magic, cache_magic, sizeof cache_magic);
  header.version = LUT_CACHE_VERSION;
  header.source_time = *time;
  const bool written = write_all(fd, &header, sizeof header) && write_all(fd, m_values.data(), floats * sizeof(float));
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || !rename_no_replace(temporary, cache_path)) {
    log->debug("Lut::create_cache: {} not written: {}", cache_path, std::strerror(errno));
    ::unlink(temporary.c_str());
  }
}

bool lut::try_cache(const fbstring& cache_path, const char* method) {
  auto log = core::log();
  struct stat status {};
  if (::lstat(cache_path.c_str(), &status) != 0) return false;
  log->debug("Lut::{}: reading cache from {}", method, cache_path);
  if (!read_cache(cache_path)) return false;
  log->debug("Lut::{}: cache file loaded {}", method, cache_path);
  return true;
}

void lut::write_cache_after_parse(const fbstring& cache_path, bool complete, const char* method) {
  // A lattice that was not read whole must not be cached: the next load would report it as loaded.
  if (!complete) return;
  struct stat status {};
  if (::lstat(cache_path.c_str(), &status) == 0) return;
  core::log()->debug("Lut::{}: creating cache {}", method, cache_path);
  create_cache(cache_path);
}

}  // namespace kavo::color
