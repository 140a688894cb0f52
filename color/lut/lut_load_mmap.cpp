// The memory-mapped .cube reader: stricter than the line reader (the size line must start a line, only
// digits, "-" and "." start data lines) and without copies of lines.
#include <sys/mman.h>

#include <fast_float/fast_float.h>

#include <cmath>
#include <exception>
#include <string_view>

#include "color/io/regular_file.h"
#include "color/lut/cube_grammar.h"
#include "color/lut/lut.h"
#include "color/lut/lut_manager.h"
#include "core/log/logger.h"

namespace kavo::color {
namespace {

class mapped_file {
 public:
  mapped_file(int fd, size_t size) : size_(size) {
    if (size_ == 0) return;
    void* at = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (at != MAP_FAILED) data_ = static_cast<const char*>(at);
  }
  ~mapped_file() {
    if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
  }
  mapped_file(const mapped_file&) = delete;
  mapped_file& operator=(const mapped_file&) = delete;
  const char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  const char* data_ = nullptr;
  size_t size_;
};

bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

const char* line_end(const char* p, const char* end) {
  while (p < end && *p != '\n') ++p;
  return p;
}

// Up to three values; a value stops at the line's end, LF or CR.
int read_values(const char*& p, const char* end, float out[3]) {
  int count = 0;
  while (count < 3) {
    while (p < end && is_space_or_tab(*p)) ++p;
    if (p == end || *p == '\n' || *p == '\r') break;
    float value = 0.0f;
    const auto result = fast_float::from_chars(p, end, value, fast_float::chars_format::general);
    if (result.ec != std::errc()) break;
    p = result.ptr;
    out[count++] = std::isfinite(value) ? value : 0.0f;
  }
  return count;
}

}  // namespace

bool lut::load_mmap(const fbstring& path, bool use_cache) {
  auto log = core::log();
  try {
    m_path = path;
    const fbstring cache_path = lut_manager::get_cache_filename(path);
    if (use_cache && try_cache(cache_path, "load_mmap")) return true;
    regular_file file(path, true);
    if (file.fd() < 0) {
      log->error("Lut::load_mmap: failed to open file {} ({})", path, file.error());
      return false;
    }
    const mapped_file map(file.fd(), file.size());
    if (map.data() == nullptr) {
      log->error("Lut::load_mmap: cannot map {}", path);
      return false;
    }
    const char* p = map.data();
    const char* const end = p + map.size();
    uint64_t full = 0;
    uint64_t counter = 0;
    bool sized = false;
    while (p < end) {
      while (p < end && (*p == '\t' || *p == '\n' || *p == '\r' || *p == ' ')) ++p;
      if (p == end) break;
      const char* const eol = line_end(p, end);
      const std::string_view line(p, static_cast<size_t>(eol - p));
      if (*p == '#') {
        p = eol;
        continue;
      }
      if (cube::starts_with_keyword(line, cube::shaper_keyword)) {
        log->error("Lut::load_mmap: 1D shaper blocks are not supported: {}", path);
        return false;
      }
      if (!sized) {
        if (line.substr(0, cube::size_keyword.size()) == cube::size_keyword && line.size() >= 12) {
          const char* q = p + cube::size_keyword.size();
          while (q < eol && is_space_or_tab(*q)) ++q;
          uint64_t n = 0;
          // Digits beyond the largest lattice need not be accumulated: the size is refused anyway.
          while (q < eol && is_digit(*q) && n <= max_size) n = n * 10 + static_cast<uint64_t>(*q++ - '0');
          if (n == 0) {
            log->error("Lut::load_mmap: invalid size line in {}: {}", path, line);
            return false;
          }
          if (n < min_size || n > max_size) {
            log->error("Lut::load_mmap: lattice size {} outside {}..{} in {}", n, min_size, max_size, path);
            return false;
          }
          set_size(n);
          full = full_size();
          m_values.resize(full);
          sized = true;
        }
        p = eol;
        continue;
      }
      if (is_digit(*p) || *p == '-' || *p == '.') {
        float triplet[3];
        const char* q = p;
        if (read_values(q, eol, triplet) == 3) {
          m_values[counter] = triplet[0];
          m_values[counter + 1] = triplet[1];
          m_values[counter + 2] = triplet[2];
          counter += 3;
          if (counter >= full) break;
        }
      }
      p = eol;
    }
    const bool complete = sized && counter == full;
    if (use_cache) write_cache_after_parse(cache_path, complete, "load_mmap");
    if (!complete) log->error("Lut::load_mmap: {} of {} lattice values in {}", counter, full, path);
    return complete;
  } catch (const std::exception& e) {
    log->error("Lut::load_mmap: exception {} ({})", e.what(), path);
  }
  return false;
}

}  // namespace kavo::color
