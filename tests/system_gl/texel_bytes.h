#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kavo::test {

// Stores `value` as the `at`-th value of type T in `bytes`, in memory order, as texture data carries it.
template <class T>
void put_value(std::vector<uint8_t>& bytes, size_t at, T value) {
  std::memcpy(bytes.data() + at * sizeof(T), &value, sizeof(T));
}

}  // namespace kavo::test
