#pragma once
// The framework's string and vector types. Interfaces speak of fbstring (UTF-8 bytes) and fbvector;
// here they are the standard containers.
#include <string>
#include <vector>

namespace kavo {
using fbstring = std::string;
template <class T>
using fbvector = std::vector<T>;
}  // namespace kavo
