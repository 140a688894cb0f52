/*
 * Maps whole pages plus one inaccessible page after them and places the buffer against that last
 * page; revoking closes the data pages as well, and the destructor unmaps everything.
 */
#include "tests/platform_ndi/guarded_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>

namespace kavo_ndi_tests {

guarded_buffer::guarded_buffer(std::size_t size) : size_(size) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  data_pages_size_ = (size + page - 1) / page * page;
  mapping_size_ = data_pages_size_ + page;
  void* mapping = mmap(nullptr, mapping_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) throw std::runtime_error("guarded_buffer: mmap failed");
  mapping_ = static_cast<std::uint8_t*>(mapping);
  if (mprotect(mapping_ + data_pages_size_, page, PROT_NONE) != 0)
    throw std::runtime_error("guarded_buffer: mprotect failed");
  // With 4096-byte pages, a size of 5000 takes 8192 bytes of data pages and starts at offset 3192.
  data_ = mapping_ + data_pages_size_ - size;
}

guarded_buffer::~guarded_buffer() { munmap(mapping_, mapping_size_); }

void guarded_buffer::revoke() {
  if (mprotect(mapping_, data_pages_size_, PROT_NONE) != 0) throw std::runtime_error("guarded_buffer: mprotect failed");
}

}  // namespace kavo_ndi_tests
