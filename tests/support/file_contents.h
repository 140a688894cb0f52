#pragma once
#include <string>

namespace kavo::test {

// The bytes of the file at `path`; empty when it cannot be read.
std::string file_contents(const std::string& path);

}  // namespace kavo::test
