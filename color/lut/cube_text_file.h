#pragma once
// A .cube file opened for the line-by-line readers. LUT folders are scanned while users edit and
// rewrite their files, so a file may shrink while it is read: reads then end early, and shrank() tells
// a text cut short from a text that was short (the readers report it instead of parsing a torn file).
#include <cstdint>

#include "color/io/regular_file.h"
#include "color/lut/line_reader.h"
#include "core/fbstring.h"

namespace kavo::color {

class cube_text_file {
 public:
  explicit cube_text_file(const fbstring& path) : file_(path, true), reader_(file_.fd()) {}

  bool is_open() const { return file_.fd() >= 0; }
  const fbstring& error() const { return file_.error(); }
  line_reader& lines() { return reader_; }
  // The reads reached the end of the file before the length it had when it was opened.
  bool shrank() const { return reader_.at_end() && reader_.bytes_read() < file_.size(); }
  uint64_t size_at_open() const { return file_.size(); }

 private:
  regular_file file_;
  line_reader reader_;
};

}  // namespace kavo::color
