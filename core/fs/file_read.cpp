/*
 * Reads whole files by seeking to the end for the size and then reading from the start. The two
 * readers treat the caller's vector differently: one replaces its contents, the other adds to
 * them.
 */
#include "core/fs/file_read.h"

#include <fstream>
#include <iterator>
#include <limits>

#include "core/fs/file_status.h"
#include "core/log/logger.h"

namespace kavo::fs {

bool read_file(const fbstring& path, fbvector<uint8_t>& bytes) {
  bytes.clear();
  // A folder opens as a stream on Linux and may report a huge end position.
  if (is_directory(path)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // A failed tellg gives -1, which must be ruled out before the cast to size_t turns it into a
  // huge length.
  if (!in || size < 0) return false;
  in.seekg(0, std::ios::beg);
  if (!in) return false;
  bytes.resize(static_cast<size_t>(size));
  if (size > 0) in.read(reinterpret_cast<char*>(bytes.data()), size);
  // A file that shrank after it was measured ends the read early, with gcount below size.
  if (!in || in.gcount() != size) {
    bytes.clear();
    return false;
  }
  return true;
}

}  // namespace kavo::fs

namespace kavo::core::utils {

uint32_t read_file(const char* path, fbvector<uint8_t>& bytes) {
  // The null test must come first, because is_directory needs a string built from the pointer.
  if (path == nullptr || fs::is_directory(path)) return 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return 0;
  in.unsetf(std::ios::skipws);
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (!in || size < 0) return 0;
  if (static_cast<uint64_t>(size) > std::numeric_limits<uint32_t>::max()) {
    log()->error("utils::read_file: {} has {} bytes, more than a 32-bit size can report", path, size);
    return 0;
  }
  in.seekg(0, std::ios::beg);
  if (!in) return 0;
  // Filled apart from the caller's vector, so a failed read leaves that untouched.
  fbvector<uint8_t> content;
  content.reserve(static_cast<size_t>(size));
  // Reads to the end of the stream rather than up to size, so growth is noticed as well.
  content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (content.size() != static_cast<size_t>(size)) return 0;  // the file changed while it was read
  bytes.insert(bytes.begin(), content.begin(), content.end());
  return static_cast<uint32_t>(size);
}

}  // namespace kavo::core::utils
