// The frame queue read from outside the road: each reading takes `road.queue_mutex` for itself, so a
// reader never holds the road's lock while it looks at what it read.
#include "KavoDisplayCommon/main_view/main_view.h"

namespace kd {

size_t MainView::queued_frames() {
  std::lock_guard lock(road.queue_mutex);
  return road.frame_queue.size();
}

MainView::queue_snapshot MainView::snapshot_queue() {
  queue_snapshot snapshot;
  std::lock_guard lock(road.queue_mutex);
  snapshot.queued = road.frame_queue.size();
  snapshot.capacity = road.queue_capacity;
  if (road.pending_left) snapshot.waiting_left = road.pending_left->header;
  if (road.pending_right) snapshot.waiting_right = road.pending_right->header;
  return snapshot;
}

kavo::fbvector<frame_data> MainView::take_queued_frames() {
  kavo::fbvector<frame_data> taken;
  std::lock_guard lock(road.queue_mutex);
  while (!road.frame_queue.empty()) taken.push_back(pop_earliest(road.frame_queue));
  return taken;
}

}  // namespace kd
