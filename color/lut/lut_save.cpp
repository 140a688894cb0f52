// The .cube writer. Numbers are formatted by fmt, which ignores the process locale: a decimal comma
// from a translated UI locale would make the file unreadable.
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "color/lut/lut.h"
#include "core/fs/fd_write.h"
#include "core/log/logger.h"

namespace kavo::color {

bool lut::save(const fbvector<float>& data, unsigned size, const fbstring& path, uint8_t channels,
               const fbstring& title) {
  if (size == 0 || data.empty()) {
    core::log()->error("Lut::save: no lattice to write to {}", path);
    return false;
  }
  // The product is taken in 64 bits: a lattice of 33 with three channels needs 33 * 33 * 33 * 3 =
  // 107811 floats. The test below looks at it only for sizes up to max_size, so a larger size goes
  // on to the pointer overload and gets its range error there.
  const uint64_t needed = static_cast<uint64_t>(size) * size * size * (channels < 4 ? 3 : 4);
  if (size <= max_size && data.size() < needed) {
    core::log()->error("Lut::save: {} values are fewer than a lattice of {} needs", data.size(), size);
    return false;
  }
  return save(data.data(), size, path, channels, title);
}

// The caller vouches for the length of `data`, since a bare pointer carries none. Every argument
// check comes before the open, because O_TRUNC empties an existing file at once.
bool lut::save(const float* data, unsigned size, const fbstring& path, uint8_t channels, const fbstring& title) {
  auto log = core::log();
  if (size == 0 || data == nullptr || path.empty()) {
    log->error("Lut::save: nothing to write (size {}, path \"{}\")", size, path);
    return false;
  }
  if (size < min_size || size > max_size) {
    log->error("Lut::save: lattice size {} outside {}..{}", size, min_size, max_size);
    return false;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    log->error("Lut::save: cannot open {}: {}", path, std::strerror(errno));
    return false;
  }
  fmt::memory_buffer out;
  fmt::format_to(std::back_inserter(out), "\nTITLE \"{}\"\n\nLUT_3D_SIZE {}\n\n", title, size);
  const uint64_t points = static_cast<uint64_t>(size) * size * size;
  const size_t stride = channels < 4 ? 3 : 4;
  bool written = true;
  for (uint64_t p = 0; p < points && written; ++p) {
    // With four channels the fourth value is stepped over: point 2 starts at float 8, and floats 8
    // to 10 are written while 11 is skipped.
    const float* v = data + p * stride;
    fmt::format_to(std::back_inserter(out), "{:.6f} {:.6f} {:.6f}\n", v[0], v[1], v[2]);
    // Flushing past 65536 bytes keeps memory bounded whatever the lattice size.
    if (out.size() > (1 << 16)) {
      written = kavo::fs::write_all(fd, out.data(), out.size());
      out.clear();
    }
  }
  if (written) written = kavo::fs::write_all(fd, out.data(), out.size());
  // Kept before close, which can overwrite errno. The descriptor is closed even after a failed
  // write, and a failure of close alone is reported with its own errno.
  const int write_error = errno;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    log->error("Lut::save: cannot write {}: {}", path, std::strerror(written ? errno : write_error));
    return false;
  }
  return true;
}

}  // namespace kavo::color
