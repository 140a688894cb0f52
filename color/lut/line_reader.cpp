/*
 * Cuts a descriptor's bytes into lines by searching for LF in a window, begin_ to end_, of one
 * buffer. When the window holds no LF, next calls fill, which moves the unread bytes to the front
 * and appends more; this is what invalidates earlier views. A line longer than a chunk makes the
 * buffer grow.
 */
#include "color/lut/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kavo::color {
namespace {
constexpr size_t chunk_bytes = 1 << 16;
}

bool line_reader::fill() {
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (buffer_.size() < end_ + chunk_bytes) buffer_.resize(end_ + chunk_bytes);
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (got < 0 && errno == EINTR) continue;
    // A read error also sets eof_ below, so only failed_ tells it from a real end.
    if (got < 0) failed_ = true;
    if (got <= 0) {
      eof_ = true;
      return false;
    }
    end_ += static_cast<size_t>(got);
    bytes_read_ += static_cast<uint64_t>(got);
    return true;
  }
}

bool line_reader::next(std::string_view& line) {
  size_t scanned = begin_;
  for (;;) {
    const void* lf = std::memchr(buffer_.data() + scanned, '\n', end_ - scanned);
    if (lf != nullptr) {
      const size_t at = static_cast<size_t>(static_cast<const char*>(lf) - buffer_.data());
      line = std::string_view(buffer_.data() + begin_, at - begin_);
      begin_ = at + 1;
      return true;
    }
    const size_t pending = end_ - begin_;
    if (eof_ || !fill()) {
      // Leftover bytes form a last line without an LF.
      if (end_ == begin_) return false;
      line = std::string_view(buffer_.data() + begin_, end_ - begin_);
      begin_ = end_;
      return true;
    }
    // fill moved the pending bytes to the front: with 100 pending, the search resumes at 100
    // instead of rescanning them.
    scanned = begin_ + pending;
  }
}

}  // namespace kavo::color
