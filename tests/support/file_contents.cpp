/*
 * Copies a file's raw bytes into a string through stream-buffer iterators, which skip no
 * whitespace.
 */
#include "tests/support/file_contents.h"

#include <fstream>
#include <iterator>

namespace kavo::test {

std::string file_contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kavo::test
