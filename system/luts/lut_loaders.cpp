#include "system/luts/lut_loaders.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/log/logger.h"
#include "core/strings/string_utils.h"
#include "system/luts/lut_cache_file.h"

namespace kavo::system {
namespace {

using kavo::core::string_utils::trim;

bool file_exists(const fbstring& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// strtol's reading of the text (leading blanks, a sign, digits), without its exceptions' callers:
// false when no digit follows or the value does not fit a long.
bool parse_long(const std::string& text, long& value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  value = std::strtol(begin, &end, 10);
  return end != begin && errno != ERANGE;
}

// Pieces between SPACE and TAB; `keep_trailing_empty` keeps the empty piece after a final separator.
std::vector<std::string> split_fields(std::string_view line, bool keep_trailing_empty) {
  std::vector<std::string> pieces;
  std::string current;
  bool last_was_separator = false;
  for (const char c : line) {
    if (c == ' ' || c == '\t') {
      if (!current.empty()) pieces.push_back(current);
      current.clear();
      last_was_separator = true;
    } else {
      current.push_back(c);
      last_was_separator = false;
    }
  }
  if (!current.empty()) pieces.push_back(current);
  if (keep_trailing_empty && last_was_separator && !pieces.empty()) pieces.emplace_back();
  return pieces;
}

bool starts_3d_data(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == 'N' || c == 'n';
}

}  // namespace

uint64_t lut_get_fieds_num(unsigned long size, lut_type type, int channels) {
  const uint64_t n = size;
  return n * static_cast<uint64_t>(channels) * (type == lut_3d ? n * n : 1u);
}

bool load_lut_size_slow(const char* path, unsigned long& size, lut_type& type, int channels, bool use_cache) {
  if (path == nullptr) return false;
  if (use_cache) {
    const fbstring cache = get_lut_cache_filename(path);
    if (file_exists(cache)) {
      const uint64_t n = read_lut_cache_size(cache.c_str(), path, channels);
      if (n != 0) {
        size = static_cast<unsigned long>(n);
        type = lut_3d;
        return true;
      }
    }
  }
  std::ifstream file(path);
  if (!file) return false;
  std::string line;
  while (std::getline(file, line)) {
    if (line.size() < 11) continue;
    lut_type found = lut_not_specified;
    if (line.find("LUT_1D_SIZE") != std::string::npos) {
      found = lut_1d;
    } else if (line.find("LUT_3D_SIZE") != std::string::npos) {
      found = lut_3d;
    } else {
      continue;
    }
    type = found;
    long value = 0;
    if (line.size() <= 12 || !parse_long(line.substr(12), value) || value <= 0) {
      kavo::core::log()->warn("load_lut_size_slow: no size in '{}' of {}", line, path);
      return false;
    }
    size = static_cast<unsigned long>(value);
    return true;
  }
  return false;
}

bool load_lut_slow_3d(const char* path, bool use_cache, unsigned long size, int channels, float* out) {
  if (path == nullptr || out == nullptr || (channels != 3 && channels != 4)) return false;
  auto log = kavo::core::log();
  const uint64_t target = static_cast<uint64_t>(size) * size * size * static_cast<uint64_t>(channels);
  const fbstring cache = use_cache ? get_lut_cache_filename(path) : fbstring{};
  const bool cache_exists = use_cache && file_exists(cache);
  if (cache_exists) {
    log->debug("Lut::load_slow: reading cache from {}", cache);
    if (read_lut_cache(cache.c_str(), path, size, channels, out)) {
      log->debug("Lut::load_slow: cache file loaded {}", cache);
      return true;
    }
  }
  std::ifstream file(path);
  uint64_t position = 0;
  std::string text;
  while (position < target && std::getline(file, text)) {
    const std::string_view line = trim(text);
    if (line.empty() || line.front() == '#' || !starts_3d_data(line.front())) continue;
    const std::vector<std::string> pieces = split_fields(line, false);
    if (pieces.size() != 3) {
      log->debug("load_lut_slow_3d: Parsing error (got {} values): {}", pieces.size(), line);
      continue;
    }
    for (int c = 0; c < 3; ++c) {
      const float value = static_cast<float>(std::strtod(pieces[c].c_str(), nullptr));
      out[position + c] = std::isfinite(value) ? value : 0.0f;
    }
    if (channels == 4) out[position + 3] = 1.0f;
    position += static_cast<uint64_t>(channels);
  }
  // A lattice that was not read whole is never cached: the next load would take it for a good one.
  const bool complete = position == target;
  if (use_cache && !cache_exists && complete) create_lut_cache(cache.c_str(), path, size, channels, out);
  return complete;
}

bool load_lut_slow_1d(const char* path, unsigned long size, int channels, float* out) {
  if (path == nullptr || out == nullptr || (channels != 3 && channels != 4)) return false;
  const uint64_t target = static_cast<uint64_t>(size) * static_cast<uint64_t>(channels);
  std::ifstream file(path);
  uint64_t count = 0;
  std::string line;
  while (count < target && std::getline(file, line)) {
    if (line.empty() || line.front() == '#') continue;
    if (std::isdigit(static_cast<unsigned char>(line.front())) == 0) continue;
    const std::vector<std::string> pieces = split_fields(line, true);
    if (pieces.size() != 3) {
      kavo::core::log()->debug("load_lut_slow: Parsing error {}", line);
      continue;
    }
    for (int c = 0; c < 3; ++c) out[count + c] = static_cast<float>(std::strtod(pieces[c].c_str(), nullptr));
    if (channels > 3) out[count + 3] = 1.0f;
    count += static_cast<uint64_t>(channels);
  }
  return count == target;
}

}  // namespace kavo::system
