// From the queue to the GPU: display_frame takes a frame, validates its layout by wire format, and
// hands its payload to the texture uploader, whose copy lets the receive buffers go back at once. The
// uploads' completions run on the uploader's thread and only queue main-thread tasks; the two eyes of
// a stereo frame meet in a join there.
#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "KavoDisplayCommon/display/frame_upload_desc.h"
#include "KavoDisplayCommon/display/stereo_join.h"
#include "KavoDisplayCommon/main_view/deferred_release.h"
#include "KavoDisplayCommon/main_view/frame_queue.h"
#include "KavoDisplayCommon/main_view/main_view.h"
#include "core/log/logger.h"
#include "network/wire/wire_enums.h"
#include "network/zmq/steady_time.h"
#include "system/tasks/task_manager.h"
#include "system/tasks/task_scheduler.h"
#include "system/transfers/texture_uploader.h"

namespace kd {
namespace {

using kavo::system::texture_uploader;
using kavo::system::texture_transfers::texture_upload_desc;
using kavo::system::texture_transfers::texture_upload_result;

bool younger_than(int64_t arrival_ns, int64_t now_ns, int32_t delay_ms) {
  return delay_ms > 0 && now_ns - arrival_ns < static_cast<int64_t>(delay_ms) * 1'000'000;
}

// An upload's place among the uploads in flight, which shutdown waits for. The uploader calls an
// accepted request's completion once, or destroys it uncalled when it drops the request (no pixel buffer,
// no texture, a failed write, no GPU context, its release). The lease lives in the completion, so the
// place comes back either way; a drop is counted, and `on_drop` tells whoever waits for the texture that
// it will not come.
class upload_lease {
 public:
  upload_lease(view_handle view, std::function<void()> on_drop)
      : m_view(std::move(view)), m_on_drop(std::move(on_drop)) {}
  upload_lease(const upload_lease&) = delete;
  upload_lease& operator=(const upload_lease&) = delete;
  ~upload_lease() {
    const bool dropped = accepted && !delivered;
    if (dropped && m_on_drop) m_on_drop();
    m_view.run([dropped](MainView& v) {
      if (dropped) {
        v.count_loss(frame_loss::upload_refused);
        kavo::core::log()->debug("Preview texture upload dropped by the uploader");
      }
      v.upload.uploads_in_flight.fetch_sub(1);
    });
  }

  bool accepted = false;   // set by the pushing thread before it lets go of the lease
  bool delivered = false;  // set by the completion before it hands the texture on

 private:
  view_handle m_view;
  std::function<void()> m_on_drop;
};

// False when the uploader refused the request (the caller counts that); the completion `done` runs
// once for an accepted request, unless the uploader drops it.
bool push_upload(MainView& view, const frame_upload_layout& layout, std::function<void()> on_drop,
                 std::function<void(texture_upload_result)> done) {
  auto* uploader = texture_uploader::ptr;
  if (uploader == nullptr) return false;
  view.upload.uploads_in_flight.fetch_add(1);
  auto lease = std::make_shared<upload_lease>(view.self, std::move(on_drop));
  texture_upload_desc request;
  request.desc = layout.desc;
  request.conversion = layout.conversion;
  request.callback = [lease, done = std::move(done)](texture_upload_result result) {
    lease->delivered = true;
    done(result);
  };
  lease->accepted = uploader->push(std::move(request));
  return lease->accepted;
}

bool same_layout(const kavo::network::image_header& left, const kavo::network::image_header& right) {
  return left.width == right.width && left.height == right.height && left.pixel_format == right.pixel_format &&
         (left.bytes_per_pixel & 7) == (right.bytes_per_pixel & 7);
}

}  // namespace

void MainView::display_frame(frame_data frame) {
  if (!display.display_running.load()) {
    release_frame_memory(frame);
    return;
  }
  const int32_t delay_ms = ndi.output.video_delay_ms();
  const int64_t now = kavo::network::steady_now_ns();
  // A given frame (the last of a stopped stream, which the display thread no longer shows) goes onto
  // the road at once; the display thread's own frames wait for the road's place.
  const bool given = frame.data.data != nullptr;
  if (given) {
    if (younger_than(frame.arrival, now, delay_ms)) {
      show_when_due(std::move(frame), delay_ms);
      return;
    }
  } else {
    std::lock_guard lock(road.queue_mutex);
    if (road.frame_queue.empty()) return;
    if (younger_than(road.frame_queue.front().arrival, now, delay_ms)) return;
    const size_t due =
        static_cast<size_t>(std::count_if(road.frame_queue.begin(), road.frame_queue.end(), [&](const frame_data& f) {
          return !younger_than(f.arrival, now, delay_ms);
        }));
    const size_t late = road.depth_rule.give_back(due);
    // Until the road has shown a frame of this connection, the first frame's one-time set-up (the
    // textures and buffers made at its size) outlasts a period: the frames due meanwhile stay queued,
    // and the depth rule shows them away once the road runs, rather than replacing one another.
    if (late == 0 && upload.frames_in_transit.load() > 0 && !upload.road_warm.load()) return;
    frame = pop_earliest(road.frame_queue);
    for (size_t i = 0; i < late && !road.frame_queue.empty(); ++i) {
      release_frame_memory(pop_earliest(road.frame_queue));
      count_loss(frame_loss::late);
    }
  }
  counts.displayed_frames.fetch_add(1, std::memory_order_relaxed);
  if (road_observer) road_observer(road_point::dequeued, frame.header);
  if (!given && upload.frames_in_transit.load() > 0) {
    hold_for_the_road(std::move(frame));
    return;
  }
  send_to_road(std::move(frame), road_transit::take(*this));
}

void MainView::hold_for_the_road(frame_data frame) {
  std::lock_guard lock(road.queue_mutex);
  if (road.held_frame) {
    release_frame_memory(*road.held_frame);
    count_loss(frame_loss::late);
  }
  road.held_frame = std::move(frame);
  upload.frame_held.store(true);
}

void MainView::send_held_frame() {
  std::optional<frame_data> frame;
  {
    std::lock_guard lock(road.queue_mutex);
    frame.swap(road.held_frame);
    upload.frame_held.store(false);
  }
  if (frame) send_to_road(std::move(*frame), road_transit::take(*this));
}

void MainView::send_to_road(frame_data frame, road_transit_ptr transit) {
  frame_upload_layout left;
  if (frame.data2.data == nullptr) {
    if (describe_or_refuse(frame.header, frame.data, left)) upload_mono(frame, left, std::move(transit));
  } else {
    frame_upload_layout right;
    if (!same_layout(frame.header, frame.header2)) {
      count_loss(frame_loss::upload_refused);
      if (upload.refused_frames.first_of_kind(frame.header2, "the eyes differ in size or format"))
        kavo::core::log()->warn("Stereo frame not shown: the eyes differ ({}x{} {} and {}x{} {})", frame.header.width,
                                frame.header.height, kavo::network::pixel_format_desc(frame.header.pixel_format),
                                frame.header2.width, frame.header2.height,
                                kavo::network::pixel_format_desc(frame.header2.pixel_format));
    } else if (joined_too_wide(frame.header, frame.header2)) {
      count_loss(frame_loss::upload_refused);
      if (upload.refused_frames.first_of_kind(frame.header, "the eyes side by side are wider than the GPU's textures"))
        kavo::core::log()->warn("Stereo frame not shown: its eyes side by side ({} + {} pixels) are wider than the "
                                "GPU's textures ({})",
                                frame.header.width, frame.header2.width, upload.max_texture_side);
    } else if (describe_or_refuse(frame.header, frame.data, left) &&
               describe_or_refuse(frame.header2, frame.data2, right)) {
      upload_stereo(frame, left, right, std::move(transit));
    }
  }
  release_frame_memory(frame);
}

// The last frame of a stopped stream, which nothing else would show, once it is `delay_ms` old: a
// task on the scheduler brings it back to the main thread then.
void MainView::show_when_due(frame_data frame, int32_t delay_ms) {
  auto* scheduler = kavo::system::task_scheduler::ptr;
  const int64_t due_ns = frame.arrival + static_cast<int64_t>(delay_ms) * 1'000'000;
  const int64_t wait_us = std::max<int64_t>(0, (due_ns - kavo::network::steady_now_ns()) / 1000);
  if (scheduler == nullptr) {
    release_frame_memory(frame);
    return;
  }
  kavo::core::log()->debug("The last frame {} waits {} ms for the NDI delay", static_cast<int64_t>(frame_time(frame)),
                           wait_us / 1000);
  const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  scheduler->schedule_at(now + std::chrono::microseconds(wait_us), [view = self, frame] {
    const auto give_back = [frame] { release_frame_memory(frame); };
    const bool ran = view.run([&](MainView& v) {
      v.hand_to_main_thread(
          "MainView::display_frame",
          [frame](MainView& shown_in) {
            // The stream came back while the frame waited: newer frames went on the road, and shown
            // now it would step the picture, and NDI after it, back.
            if (!same_frame_time(frame_time(frame), shown_in.stream.last_frame_time.load(std::memory_order_relaxed))) {
              if (shown_in.road_observer) shown_in.road_observer(road_point::given_back, frame.header);
              release_frame_memory(frame);
              shown_in.count_loss(frame_loss::stream_end);
              return;
            }
            shown_in.display_frame(frame);
          },
          give_back);
    });
    if (!ran) give_back();
  });
}

bool MainView::joined_too_wide(const kavo::network::image_header& left,
                               const kavo::network::image_header& right) const {
  // Each eye fits on its own; the join's texture holds both side by side, whatever the eyes' format.
  return upload.max_texture_side > 0 &&
         uint64_t{left.width} + uint64_t{right.width} > static_cast<uint64_t>(upload.max_texture_side);
}

bool MainView::describe_or_refuse(const kavo::network::image_header& header, kavo::system::range payload,
                                  frame_upload_layout& layout) {
  layout = describe_frame_upload(header, payload, upload.max_texture_side);
  if (layout.shown) return true;
  count_loss(frame_loss::upload_refused);
  if (upload.refused_frames.first_of_kind(header, layout.refusal))
    kavo::core::log()->warn("Frame not shown: {} ({}, {} bytes per pixel, {}x{})", layout.refusal,
                            kavo::network::pixel_format_desc(header.pixel_format), header.bytes_per_pixel & 7,
                            header.width, header.height);
  return false;
}

void MainView::upload_mono(const frame_data& frame, const frame_upload_layout& layout, road_transit_ptr transit) {
  const kavo::network::image_header header = frame.header;
  const bool pushed = push_upload(*this, layout, {}, [view = self, header, transit](texture_upload_result result) {
    const kavo::system::texture texture = result.texture;
    const bool ran = view.run([&](MainView& v) {
      if (v.road_observer) v.road_observer(road_point::uploaded, header);
      v.hand_to_main_thread(
          "MainView::frame_uploaded",
          [texture, header, transit](MainView& shown_in) {
            if (shown_in.display.display_running.load())
              shown_in.take_uploaded(texture, header, transit);
            else
              queue_release(texture);
          },
          [texture] { queue_release(texture); });
    });
    if (!ran) queue_release(texture);
  });
  if (pushed) return;
  count_loss(frame_loss::upload_refused);
  kavo::core::log()->debug("Preview texture upload rejected");
}

void MainView::take_uploaded(kavo::system::texture texture, const kavo::network::image_header& header,
                             const road_transit_ptr& transit) {
  const kavo::system::texture before = processing.active_texture;
  frame_uploaded(texture, header, false);
  // The frame's place on the road comes back with its processing, in render.
  if (processing.processing_due && processing.active_texture != before) processing.active_transit = transit;
}

void MainView::upload_stereo(const frame_data& frame, const frame_upload_layout& left, const frame_upload_layout& right,
                             road_transit_ptr transit) {
  auto join = std::make_shared<stereo_join>(frame.header, frame.header2);
  const frame_upload_layout* eyes[2] = {&left, &right};
  for (int eye = 0; eye < 2; ++eye) {
    // An eye that will not come fails the join; when it is the second, the first eye's texture goes
    // back here, on whatever thread the uploader dropped it.
    const auto without_eye = [join, eye] {
      if (join->deliver(eye, {}))
        for (const auto& t : join->eyes) queue_release(t);
    };
    const auto done = [view = self, join, eye, without_eye, transit](texture_upload_result result) {
      const kavo::system::texture texture = result.texture;
      const auto give_back = [without_eye, texture] {
        queue_release(texture);
        without_eye();
      };
      const bool ran = view.run([&](MainView& v) {
        v.hand_to_main_thread(
            "MainView::join_eye",
            [join, eye, texture, transit](MainView& joined_in) { joined_in.join_eye(join, eye, texture, transit); },
            give_back);
      });
      if (!ran) give_back();
    };
    if (push_upload(*this, *eyes[eye], without_eye, done)) continue;
    count_loss(frame_loss::upload_refused);
    kavo::core::log()->debug("Preview texture upload rejected (stereo eye {})", eye);
    hand_to_main_thread(
        "MainView::join_eye", [join, eye, transit](MainView& joined_in) { joined_in.join_eye(join, eye, {}, transit); },
        without_eye);
  }
}

void MainView::join_eye(const std::shared_ptr<stereo_join>& join, int eye, kavo::system::texture texture,
                        const road_transit_ptr& transit) {
  if (!join->deliver(eye, texture)) return;
  if (!display.display_running.load() || join->failed) {
    for (const auto& t : join->eyes) queue_release(t);
    return;
  }
  if (join->header.pixel_format == kavo::network::pixel_format::V210) {
    // Each eye decoded on its own (its rows hold its own width), then joined like any other pair.
    kavo::system::texture decoded[2];
    decoded[0] = decode_v210(join->eyes[0], join->eye_headers[0]);
    if (decoded[0])
      decoded[1] = decode_v210(join->eyes[1], join->eye_headers[1]);
    else
      queue_release(join->eyes[1]);  // the pair is dropped (counted once)
    kavo::system::texture joined;
    if (decoded[0] && decoded[1]) joined = bridges.stereo_sbs_bridge.convert(decoded[0], decoded[1]);
    for (const auto& t : decoded) queue_release(t);
    if (joined && accept_upload(joined, false)) {
      show_uploaded(joined, join->header, false);
      if (processing.processing_due) processing.active_transit = transit;
    }
    return;
  }
  const kavo::system::texture joined = bridges.stereo_sbs_bridge.convert(join->eyes[0], join->eyes[1]);
  for (const auto& t : join->eyes) queue_release(t);
  if (joined) take_uploaded(joined, join->header, transit);
}

void MainView::finish_uploads_in_flight() {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (upload.uploads_in_flight.load() > 0 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (upload.uploads_in_flight.load() > 0)
    kavo::core::log()->warn("{} frame uploads still in flight at shutdown", upload.uploads_in_flight.load());
  {
    std::lock_guard lock(life.handoff_mutex);
    life.handoffs_closed = true;
  }
  if (auto* tasks = kavo::system::task_manager::ptr) tasks->process_main_thread_queue();
}

bool MainView::hand_to_main_thread(const char* name, std::function<void()> job) {
  return hand_to_main_thread(name, [job = std::move(job)](MainView&) { job(); }, {});
}

bool MainView::hand_to_main_thread(const char* name, std::function<void(MainView&)> job,
                                   std::function<void()> give_back) {
  bool queued = false;
  {
    std::lock_guard lock(life.handoff_mutex);
    auto* tasks = kavo::system::task_manager::ptr;
    queued =
        !life.handoffs_closed && tasks != nullptr && tasks->enqueue_main_thread(name, [view = self, job, give_back] {
          if (!view.run(job) && give_back) give_back();
        });
  }
  if (!queued && give_back) give_back();
  return queued;
}

}  // namespace kd
