#pragma once
// Reads a file descriptor line by line into one reused buffer. A line ends at LF, which is not part of
// it; a CR before the LF stays, as the .cube grammar expects.
#include <cstdint>
#include <string_view>

#include "core/fbstring.h"

namespace kavo::color {

class line_reader {
 public:
  explicit line_reader(int fd) : fd_(fd) {}

  // The next line, valid until the next call; false at end of file or on a read error (see failed()).
  bool next(std::string_view& line);
  bool failed() const { return failed_; }
  // True once a read found the end of the file; bytes_read() then counts the whole file as read.
  bool at_end() const { return eof_; }
  uint64_t bytes_read() const { return bytes_read_; }

 private:
  bool fill();

  int fd_;
  fbstring buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  uint64_t bytes_read_ = 0;
  bool eof_ = false;
  bool failed_ = false;
};

}  // namespace kavo::color
