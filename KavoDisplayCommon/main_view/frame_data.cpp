/*
 * Orders waiting frames by time in a heap, earliest on top, and returns their buffers to the
 * memory pool. Pushing and popping leave the references alone, so whoever takes a frame out must
 * release it or pass it on.
 */
#include "KavoDisplayCommon/main_view/frame_data.h"

#include <algorithm>
#include <cmath>

#include "system/memory/memory_pool.h"

namespace kd {

void release_frame_memory(const frame_data& frame) {
  auto* pool = kavo::system::memory_pool::ptr;
  if (pool == nullptr) return;
  pool->give_back(frame.data);
  pool->give_back(frame.data2);
}

void clone_frame(frame_data& destination, const frame_data& source) {
  destination.data = source.data;
  destination.data2 = source.data2;
  destination.header.copy_from(source.header);
  destination.header2.copy_from(source.header2);
  destination.arrival = source.arrival;
}

double frame_time(const frame_data& frame) { return frame.header.get_time(); }

bool frame_later::operator()(const frame_data& left, const frame_data& right) const {
  const double a = frame_time(left);
  const double b = frame_time(right);
  // The right side is tested first, so two NaN times compare as equivalent instead of each being
  // later than the other.
  if (std::isnan(b)) return false;
  if (std::isnan(a)) return true;
  return a > b;
}

void push_frame(frame_heap& heap, frame_data frame) {
  heap.push_back(std::move(frame));
  std::push_heap(heap.begin(), heap.end(), frame_later{});
}

frame_data pop_earliest(frame_heap& heap) {
  // pop_heap moves the earliest frame to the back, where it can be removed cheaply.
  std::pop_heap(heap.begin(), heap.end(), frame_later{});
  frame_data frame = std::move(heap.back());
  heap.pop_back();
  return frame;
}

void release_all_frames(frame_heap& heap) {
  for (const frame_data& frame : heap) release_frame_memory(frame);
  heap.clear();
}

}  // namespace kd
