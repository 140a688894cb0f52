/*
 * Counts a frame in on take and out in the guard's destructor, before the wake, so the woken
 * thread finds the place free.
 */
#include "KavoDisplayCommon/main_view/road_transit.h"

#include "KavoDisplayCommon/main_view/main_view.h"

namespace kd {

std::shared_ptr<road_transit> road_transit::take(MainView& view) {
  view.upload.frames_in_transit.fetch_add(1);
  return std::make_shared<road_transit>(view.self);
}

road_transit::~road_transit() {
  m_view.run([](MainView& v) {
    v.upload.frames_in_transit.fetch_sub(1);
    v.wake_display_thread();
  });
}

}  // namespace kd
