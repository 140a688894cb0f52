#pragma once
// Reads a file descriptor line by line into one reused buffer. A line ends at LF, which is not part of
// it; a CR before the LF stays, as the .cube grammar expects.
#include <string_view>

#include "core/fbstring.h"

namespace kavo::color {

class line_reader {
 public:
  explicit line_reader(int fd) : fd_(fd) {}

  // The next line, valid until the next call; false at end of file or on a read error (see failed()).
  bool next(std::string_view& line);
  bool failed() const { return failed_; }

 private:
  bool fill();

  int fd_;
  fbstring buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
  bool failed_ = false;
};

}  // namespace kavo::color
