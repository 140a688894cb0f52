#pragma once
// Opening files named by the user or found in a shared folder. Only regular files are read: a folder,
// a FIFO or a device such as /dev/zero would otherwise block a loader or feed it without end.
#include <sys/stat.h>

#include <cstdint>

#include "core/fbstring.h"

namespace kavo::color {

// An open read-only descriptor of a regular file, closed on destruction; fd() is -1 after a failure
// and error() then says why (for the caller's log line).
class regular_file {
 public:
  regular_file(const fbstring& path, bool follow_links);
  ~regular_file();
  regular_file(const regular_file&) = delete;
  regular_file& operator=(const regular_file&) = delete;

  int fd() const { return fd_; }
  const struct stat& status() const { return status_; }
  uint64_t size() const { return static_cast<uint64_t>(status_.st_size); }
  const fbstring& error() const { return error_; }

  // Reads exactly `size` bytes from the current offset; false on a short read or an error.
  bool read_exact(void* out, size_t size);

 private:
  int fd_ = -1;
  struct stat status_ {};
  fbstring error_;
};

// Reads a whole regular file of at most `max_bytes` bytes into `bytes`; on failure `bytes` is left
// empty and `error` says why.
bool read_regular_file(const fbstring& path, uint64_t max_bytes, fbvector<uint8_t>& bytes, fbstring& error);

}  // namespace kavo::color
