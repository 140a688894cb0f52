#include "system/luts/lut_cache_file.h"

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
#include <string>

#include "color/io/regular_file.h"
#include "color/lut/lut.h"
#include "color/lut/lut_manager.h"
#include "core/fs/file_status.h"
#include "core/log/logger.h"

namespace kavo::system {
namespace {

constexpr char cache_magic[4] = {'K', 'S', 'L', 'C'};
constexpr uint64_t header_bytes = 16;

struct cache_header {
  char magic[4];
  uint32_t version;
  int64_t source_time;
};
static_assert(sizeof(cache_header) == header_bytes);

std::optional<int64_t> source_time(const char* path) {
  try {
    return kavo::fs::last_write_time(path);
  } catch (const std::exception&) {
    return std::nullopt;  // a source that has gone is a cache miss, not an error of the load
  }
}

// The open cache with its header checked; `method` prefixes the debug texts.
bool open_checked(kavo::color::regular_file& file, const char* source_path, const char* method) {
  auto log = kavo::core::log();
  if (file.fd() < 0) return false;
  const auto& status = file.status();
  if (status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    log->debug("{}: ignoring a cache not owned by this user or writable by others", method);
    return false;
  }
  if (file.size() <= header_bytes) return false;
  cache_header header{};
  if (!file.read_exact(&header, sizeof header)) return false;
  if (std::memcmp(header.magic, cache_magic, sizeof cache_magic) != 0) {
    log->debug("{}: invalid magic (legacy or corrupt cache)", method);
    return false;
  }
  if (header.version != kavo::color::LUT_CACHE_VERSION) {
    log->debug("{}: version mismatch", method);
    return false;
  }
  const auto time = source_time(source_path);
  if (!time || *time != header.source_time) {
    log->debug("{}: cache invalidated (source modified)", method);
    return false;
  }
  return true;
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

bool rename_no_replace(const std::string& from, const char* to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::link(from.c_str(), to) != 0) return false;  // link() refuses an existing name as well
  ::unlink(from.c_str());
  return true;
}

}  // namespace

fbstring get_lut_cache_filename(const char* path) {
  return kavo::color::lut_manager::get_cache_filename(path != nullptr ? path : "");
}

uint64_t read_lut_cache_size(const char* cache_path, const char* source_path, int channels) {
  if (cache_path == nullptr || source_path == nullptr || channels <= 0) return 0;
  kavo::color::regular_file file(cache_path, false);
  if (!open_checked(file, source_path, "read_lut_cache_size")) return 0;
  const uint64_t floats = ((file.size() - header_bytes) / static_cast<uint64_t>(channels)) / 4u;
  return static_cast<uint64_t>(std::cbrt(static_cast<float>(floats)));
}

bool read_lut_cache(const char* cache_path, const char* source_path, unsigned long size, int channels, float* out) {
  if (cache_path == nullptr || source_path == nullptr || out == nullptr || channels <= 0) return false;
  kavo::color::regular_file file(cache_path, false);
  if (!open_checked(file, source_path, "read_lut_cache")) return false;
  const uint64_t expected = static_cast<uint64_t>(size) * size * size * static_cast<uint64_t>(channels);
  if ((file.size() - header_bytes) / 4u != expected || (file.size() - header_bytes) % 4u != 0) return false;
  return file.read_exact(out, expected * sizeof(float));
}

void create_lut_cache(const char* cache_path, const char* source_path, unsigned long size, int channels,
                      const float* data) {
  if (cache_path == nullptr || source_path == nullptr || data == nullptr || channels <= 0) return;
  const auto time = source_time(source_path);
  if (!time) return;
  static thread_local std::mt19937_64 random{std::random_device{}()};
  const std::string temporary =
      std::string(cache_path) + "." + std::to_string(::getpid()) + "." + std::to_string(random()) + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  cache_header header{};
  std::memcpy(header.magic, cache_magic, sizeof cache_magic);
  header.version = kavo::color::LUT_CACHE_VERSION;
  header.source_time = *time;
  const uint64_t floats = static_cast<uint64_t>(size) * size * size * static_cast<uint64_t>(channels);
  const bool written = write_all(fd, &header, sizeof header) && write_all(fd, data, floats * sizeof(float));
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || !rename_no_replace(temporary, cache_path)) ::unlink(temporary.c_str());
}

}  // namespace kavo::system
