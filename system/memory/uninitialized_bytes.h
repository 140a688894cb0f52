#pragma once
// A byte vector whose growth leaves the new bytes uninitialised. The memory pool's buffers are always
// written before they are read (a frame is received or rendered into them); zero-filling 20 frame
// buffers at start-up would only fault in 166 MB that may never be used.
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace kavo::system {

template <class T>
struct default_init_allocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = default_init_allocator<U>;
  };
  using std::allocator<T>::allocator;

  template <class U>
  void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(place)) U;
  }
  template <class U, class... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }
};

using uninitialized_bytes = std::vector<uint8_t, default_init_allocator<uint8_t>>;

}  // namespace kavo::system
