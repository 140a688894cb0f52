#pragma once
// Memory whose end touches an inaccessible page, so a read one byte past it faults in any build, and
// which can be made inaccessible whole, as freed memory should be to its former owner.
#include <cstddef>
#include <cstdint>

namespace kavo_ndi_tests {

class guarded_buffer {
 public:
  explicit guarded_buffer(std::size_t size);
  ~guarded_buffer();
  guarded_buffer(const guarded_buffer&) = delete;
  guarded_buffer& operator=(const guarded_buffer&) = delete;

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  // From now on any touch of the buffer faults.
  void revoke();

 private:
  std::uint8_t* mapping_ = nullptr;
  std::size_t mapping_size_ = 0;
  std::size_t data_pages_size_ = 0;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace kavo_ndi_tests
