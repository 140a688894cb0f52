// A LUT's own cache: the lattice as N^3 RGB floats after the shared cache header, read back only when
// its length is exactly a whole lattice.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "color/io/regular_file.h"
#include "color/lut/lut.h"
#include "color/lut/lut_cache_format.h"
#include "core/log/logger.h"

namespace kavo::color {
namespace {

constexpr uint64_t point_bytes = 12;

// N when the length is exactly a header and a whole cube of N >= 2 RGB points, else 0.
uint64_t lattice_size_of_length(uint64_t length) {
  if (length < lut_cache_header_bytes + point_bytes || (length - lut_cache_header_bytes) % point_bytes != 0) return 0;
  const uint64_t points = (length - lut_cache_header_bytes) / point_bytes;
  const auto guess = static_cast<uint64_t>(std::llround(std::cbrt(static_cast<double>(points))));
  for (uint64_t n = guess > 0 ? guess - 1 : 0; n <= guess + 1; ++n) {
    if (n * n * n == points) return (n >= lut::min_size && n <= lut::max_size) ? n : 0;
  }
  return 0;
}

}  // namespace

bool lut::read_cache(const fbstring& cache_path) {
  regular_file file(cache_path, false);
  if (!open_lut_cache(file, cache_path, m_path, "Lut::read_cache")) return false;
  const uint64_t n = lattice_size_of_length(file.size());
  if (n == 0) {
    core::log()->debug("Lut::read_cache: ignoring {}: length {} is no whole lattice", cache_path, file.size());
    return false;
  }
  fbvector<float> values(n * n * n * 3);
  if (!file.read_exact(values.data(), values.size() * sizeof(float))) return false;
  m_values.swap(values);
  set_size(n);
  return true;
}

void lut::create_cache(const fbstring& cache_path) {
  const uint64_t floats = std::min<uint64_t>(m_values.size(), full_size());
  write_lut_cache(cache_path, m_path, m_values.data(), floats, "Lut::create_cache");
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
