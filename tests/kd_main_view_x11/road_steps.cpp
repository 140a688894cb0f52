/*
 * Drives a run of the main view from its draw callback and supplies the steps and end-of-run
 * checks that tests build on. run_steps hooks on_draw, polls the current step's `done` once per
 * draw and blocks in main_entry until the application quits. Step factories return closures over
 * shared state, so a step keeps its progress from one draw to the next, while finders and senders
 * are held by reference and must outlive the run. The texture and pool helpers inspect global
 * resource objects and accept that these may be null.
 */
#include "tests/kd_main_view_x11/road_steps.h"

#include <memory>
#include <optional>

#include <algorithm>
#include <iostream>
#include <limits>

#include "KavoDisplay/main_entry.h"
#include "KavoDisplayCommon/config/app_files.h"
#include "core/log/logger.h"
#include "tests/kd_main_view_x11/frame_sender.h"
#include "tests/support/file_contents.h"
#include "tests/support/log_capture.h"
#include "tests/support/ui_item_finder.h"
#include "system/memory/memory_pool.h"
#include "system/resources/resource_system.h"
#include "system/resources/texture_pool.h"

namespace kd::test {
namespace {

// The end of the run's log on the test's output, which ctest shows for a failed test: the log itself
// lies in the test's temporary folders, gone when the test ends.
void print_log_tail(const std::string& log, const std::string& stopped_at, const std::string& steps_done) {
  constexpr size_t shown_lines = 400;
  size_t from = log.size();
  // Walks back to the 401st newline, since the one ending the last line counts too: a log that
  // ends in a newline shows 400 whole lines. The loop then leaves `from` on that newline, hence
  // the +1 below; at 0 the whole log is printed.
  for (size_t lines = 0; from > 0 && lines <= shown_lines; --from)
    if (log[from - 1] == '\n') ++lines;
  std::cerr << "=== the steps done, with the seconds from the run's start:\n" << steps_done
            << "=== the run stopped at \"" << stopped_at << "\"; the end of its log:\n"
            << log.substr(from == 0 ? 0 : from + 1) << "=== end of the log\n";
}

}  // namespace

std::string run_steps(main_view_app& app, std::vector<road_step> steps, std::chrono::seconds limit) {
  size_t current = 0;
  std::string stopped_at;
  std::string steps_done;  // "<name> <seconds>" lines: how far a run that failed got, and how fast
  const auto started = std::chrono::steady_clock::now();
  const auto give_up = started + limit;
  auto chained = app.on_draw;
  // An on_draw set by the test still runs first on every draw, also after the last step is done.
  app.on_draw = [&](main_view_app& a) {
    if (chained) chained(a);
    if (current >= steps.size()) return;
    // At most one step finishes per draw, so the next one is first asked on a later frame.
    if (steps[current].done(a)) {
      const std::chrono::duration<double> since_start = std::chrono::steady_clock::now() - started;
      steps_done += steps[current].name + " " + std::to_string(since_start.count()) + "\n";
      if (++current == steps.size()) a.quit();
      return;
    }
    // The limit is looked at only after the step has been asked, so a step that finishes late
    // still counts. A run that stops drawing never gets here.
    if (std::chrono::steady_clock::now() > give_up) {
      stopped_at = steps[current].name;
      // Keeps draws that follow the quit from calling the step again, and keeps the "(the run
      // ended)" case below from replacing the name.
      current = steps.size();
      a.quit();
    }
  };
  // A logger started before the run is the test's own; else the application logs into its data folder.
  const bool test_logger = kavo::core::is_logger_started();
  const int code = kd::main_entry(app);
  if (stopped_at.empty() && current < steps.size()) stopped_at = steps[current].name + " (the run ended)";
  // A non-zero exit is reported even when every step finished.
  if (stopped_at.empty() && code != 0) stopped_at = "exit code " + std::to_string(code);
  if (!stopped_at.empty()) {
    print_log_tail(test_logger ? kavo::test::read_test_log()
                               : kavo::test::file_contents(std::string(FileUtils::get_kavo_display_log_path())),
                   stopped_at, steps_done);
  }
  return stopped_at;
}

std::string road_config(const std::string& stream) {
  return "window_w=640\nwindow_h=400\nview_mode=1\nautoconnect2=true\nconnect_id=" + stream + "\n";
}

road_step when(std::string name, std::function<bool(main_view_app&)> condition,
               std::function<void(main_view_app&)> then) {
  // Condition and action run in the same call, so the action sees the state that was just tested.
  // It runs once, as a finished step is not called again.
  return {std::move(name), [condition = std::move(condition), then = std::move(then)](main_view_app& a) {
            if (!condition(a)) return false;
            if (then) then(a);
            return true;
          }};
}

// `reconnects` counts attempts, not connections made: true comes back without waiting for the
// link.
bool connect_again_when_closed(main_view_app& a, int& reconnects) {
  if (a.main_view().connection.connected) return false;
  a.main_view().resolve_connect();
  ++reconnects;
  return true;
}

road_step pause_for(std::chrono::milliseconds duration) {
  // Shared, because std::function copies its closure; the time is set on the first call, not when
  // the step is built.
  auto since = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
  return {"pause", [since, duration](main_view_app&) {
            const auto now = std::chrono::steady_clock::now();
            if (!*since) *since = now;
            return now - **since >= duration;
          }};
}

std::function<bool(main_view_app&)> item_settled(kavo::test::ui_item_finder& finder, const std::string& label,
                                                 const std::string& window) {
  auto last = std::make_shared<std::optional<ImRect>>();
  auto frames = std::make_shared<int>(0);
  return [&finder, label, window, last, frames](main_view_app&) {
    const std::optional<ImRect> now = finder.find(label, window);
    const bool same = now && *last && now->Min.x == (*last)->Min.x && now->Min.y == (*last)->Min.y &&
                      now->Max.x == (*last)->Max.x && now->Max.y == (*last)->Max.y;
    *frames = same ? *frames + 1 : 0;
    *last = now;
    // The first sighting counts 0, so this takes six calls in a row with an identical rectangle; a
    // move or a missing item starts over.
    return *frames >= 5;
  };
}

road_step click_when_settled(kavo::test::ui_item_finder& finder, const std::string& label,
                             const std::string& window) {
  return when("click " + label, item_settled(finder, label, window), [&finder, label, window](main_view_app&) {
    // The condition found the item in this same call, which the dereference relies on.
    const auto [x, y] = *finder.centre(label, window);
    if (window == "##MainMenuBar") finder.forget();
    click_main_window(x, y);
  });
}

std::vector<road_step> show_then_stop(frame_sender& sender, const wire_frame& frame) {
  auto first = std::make_shared<uint64_t>(0);
  auto seen_at = std::make_shared<int>(-1);
  return {
      {"start",
       [&sender, frame, first](main_view_app&) {
         *first = sender.stream({frame});
         return true;
       }},
      {"shown",
       [&sender, first, seen_at](main_view_app& a) {
         if (*seen_at < 0) {
           // With a first number of 10, a header time of 13 or later is awaited, so pictures left
           // from an earlier stream do not count. The draw count is noted then, and the stream
           // stops three draws later.
           if (a.main_view().processing.last_header.time >= static_cast<double>(*first + 3)) *seen_at = a.draws;
           return false;
         }
         if (a.draws < *seen_at + 3) return false;
         sender.stream({});
         return true;
       }},
      pause_for(std::chrono::milliseconds(1000)),  // the stream's clean-up done
  };
}

std::vector<uint32_t> live_textures() {
  std::vector<uint32_t> handles;
  auto* resources = kavo::system::resource_system::ptr;
  if (resources == nullptr) return handles;
  for (uint32_t index : resources->live_texture_indices()) handles.push_back(resources->handle_of(index).id);
  // textures_added needs sorted ranges for its set difference.
  std::sort(handles.begin(), handles.end());
  return handles;
}

void settle_textures() {
  if (auto* resources = kavo::system::resource_system::ptr)
    resources->process_delete_queue(std::numeric_limits<uint64_t>::max());
  if (auto* pool = kavo::system::texture_pool::ptr) pool->release();
}

// `before` must be sorted, as live_textures returns it: {3, 5} before and {3, 5, 9} now gives {9}.
std::vector<uint32_t> textures_added(const std::vector<uint32_t>& before) {
  std::vector<uint32_t> added;
  const std::vector<uint32_t> now = live_textures();
  std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(added));
  return added;
}

bool pools_whole(kd::MainView& view) {
  if (view.frame_pool.free_slots() != 32) return false;
  auto* pool = kavo::system::memory_pool::ptr;
  // Without a memory pool there is nothing to hold back, so only the frame pool decides.
  if (pool == nullptr) return true;
  std::lock_guard lock(pool->mutex);
  return pool->free_list.size() == static_cast<size_t>(kavo::system::memory_pool::buffer_count);
}

}  // namespace kd::test
