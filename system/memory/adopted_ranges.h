#pragma once
// Ranges over bytes that another owner allocated and the memory pool took over without a copy (a
// received message's payload). They have no range header in front of them, so their references are
// counted here, by address; the last reference given back hands the bytes back to their owner.
#include <cstddef>
#include <cstdint>

namespace kavo::system::adopted_ranges {

using release_fn = void (*)(void* owner);

// Counts one reference on `data` until it is given back; `release(owner)` frees it after the last.
// `data` must not be adopted already.
void adopt(const void* data, release_fn release, void* owner);
// One more reference on an adopted range; false (nothing counted) for any other address.
bool add_ref(const void* data);
// Drops one reference on an adopted range, releasing it after the last; false for any other address.
bool give_back(const void* data);
// Adopted ranges not yet released. Any thread.
size_t held();
// Adopted ranges released since the start. Any thread.
uint64_t released();

}  // namespace kavo::system::adopted_ranges
