#pragma once
// A frame's place on the display road from the start of its upload to the end of its display
// processing. The road carries one frame at a time: a frame due while the place is taken waits beside
// the queue (a newer one replaces it), so no upload or pass work goes to a frame that would be
// replaced before it is shown. The place comes back when the last holder of the guard lets it go,
// whichever way the frame leaves the road (processed, refused, dropped by the uploader, after
// shutdown), and the display thread is woken then to send the frame that waited.
#include <memory>

#include "KavoDisplayCommon/main_view/view_handle.h"

namespace kd {

class road_transit {
 public:
  // Takes the place: the caller checked that it was free, or is the main thread showing the last frame
  // of a stopped stream.
  static std::shared_ptr<road_transit> take(MainView& view);
  explicit road_transit(view_handle view) : m_view(std::move(view)) {}
  ~road_transit();
  road_transit(const road_transit&) = delete;
  road_transit& operator=(const road_transit&) = delete;

 private:
  view_handle m_view;
};

using road_transit_ptr = std::shared_ptr<road_transit>;

}  // namespace kd
