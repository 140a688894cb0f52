// A LUT's own cache: the lattice as N^3 RGB floats with its domain, in the shared cache format.
#include <sys/stat.h>

#include "color/io/regular_file.h"
#include "color/lut/lut.h"
#include "color/lut/lut_cache_format.h"
#include "core/log/log_text.h"
#include "core/log/logger.h"

namespace kavo::color {

bool lut::read_cache(const fbstring& cache_path) {
  regular_file file(cache_path, false);
  lut_cache_layout layout;
  if (!open_lut_cache(file, cache_path, m_path, 3, layout, "Lut::read_cache")) return false;
  fbvector<float> values(layout.floats());
  if (!file.read_exact(values.data(), values.size() * sizeof(float))) return false;
  m_values.swap(values);
  m_domain = layout.domain;
  set_size(layout.size);
  return true;
}

void lut::create_cache(const fbstring& cache_path) {
  // Only a whole lattice is cached: a reader takes the file's length for exactly N^3 points.
  if (m_size < min_size || m_size > max_size || m_values.size() < full_size()) return;
  lut_cache_layout layout;
  layout.channels = 3;
  layout.size = m_size;
  layout.domain = m_domain;
  write_lut_cache(cache_path, m_path, layout, m_values.data(), "Lut::create_cache");
}

bool lut::try_cache(const fbstring& cache_path, const char* method) {
  auto log = core::log();
  struct stat status {};
  if (::lstat(cache_path.c_str(), &status) != 0) return false;
  log->debug("Lut::{}: reading cache from {}", method, core::log_text(cache_path));
  if (!read_cache(cache_path)) return false;
  log->debug("Lut::{}: cache file loaded {}", method, core::log_text(cache_path));
  return true;
}

void lut::write_cache_after_parse(const fbstring& cache_path, bool complete, const char* method) {
  // A lattice that was not read whole must not be cached: the next load would report it as loaded.
  if (!complete) return;
  struct stat status {};
  if (::lstat(cache_path.c_str(), &status) == 0) return;
  core::log()->debug("Lut::{}: creating cache {}", method, core::log_text(cache_path));
  create_cache(cache_path);
}

}  // namespace kavo::color
