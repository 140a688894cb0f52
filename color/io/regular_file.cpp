/*
 * Opens a path read-only, accepts it only if fstat reports a regular file, and reads it into
 * memory. A refused file leaves fd_ at -1 and a reason in error_, so callers test fd() before they
 * read. read_regular_file puts a size cap in front, checked before the buffer is allocated.
 */
#include "color/io/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kavo::color {

regular_file::regular_file(const fbstring& path, bool follow_links) {
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (follow_links ? 0 : O_NOFOLLOW);
  // O_NONBLOCK keeps open() itself from waiting on a FIFO without a writer; it is cleared again below.
  fd_ = ::open(path.c_str(), flags | O_NONBLOCK);
  if (fd_ < 0) {
    error_ = std::strerror(errno);
    return;
  }
  // Asking the descriptor, not the path, ties the answer to the file that will be read, even if
  // the path is replaced meanwhile.
  if (::fstat(fd_, &status_) != 0) {
    error_ = std::strerror(errno);
  } else if (!S_ISREG(status_.st_mode)) {
    error_ = S_ISDIR(status_.st_mode) ? "is a folder" : "not a regular file";
  } else if (::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error_ = std::strerror(errno);
  } else {
    return;
  }
  ::close(fd_);
  // Marks the failure for callers and keeps the destructor from closing the descriptor twice.
  fd_ = -1;
}

regular_file::~regular_file() {
  if (fd_ >= 0) ::close(fd_);
}

bool regular_file::read_exact(void* out, size_t size) {
  auto* cursor = static_cast<char*>(out);
  while (size > 0) {
    const ssize_t got = ::read(fd_, cursor, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      error_ = got < 0 ? std::strerror(errno) : "unexpected end of file";
      return false;
    }
    cursor += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

bool read_regular_file(const fbstring& path, uint64_t max_bytes, fbvector<uint8_t>& bytes, fbstring& error) {
  bytes.clear();
  regular_file file(path, true);
  if (file.fd() < 0) {
    error = file.error();
    return false;
  }
  if (file.size() > max_bytes) {
    error = "larger than " + std::to_string(max_bytes) + " bytes";
    return false;
  }
  // The size dates from the open: a file that shrinks since then fails in read_exact, one that
  // grows is read up to its old length.
  bytes.resize(file.size());
  if (!file.read_exact(bytes.data(), bytes.size())) {
    error = file.error();
    bytes.clear();
    return false;
  }
  return true;
}

}  // namespace kavo::color
