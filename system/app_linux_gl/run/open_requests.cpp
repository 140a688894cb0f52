/*
 * Holds open requests in one process-wide queue and passes them to the application one at a time
 * on the main thread. Handed-over requests are pushed under the lock and followed by a main-thread
 * job; that job and open_requests_ready run the same loop, which takes nothing until ready is set.
 * A job that comes too early therefore loses nothing, as the later ready call drains the queue.
 */
#include "system/app_linux_gl/run/open_requests.h"

#include <deque>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "core/log/log_text.h"
#include "core/log/logger.h"
#include "core/threads/main_thread.h"
#include "system/app_linux_gl/shell_state.h"
#include "system/app_linux_gl/windows/window_raise.h"

namespace kavo::shell {
namespace {

struct open_request {
  fbvector<fbstring> urls;
  bool handed_over = false;  // from a later launch: the window comes to the front
};

// The listener's thread appends, the main thread takes; `ready` is the main thread's alone.
struct open_request_queue {
  std::mutex lock;
  std::deque<open_request> waiting;
  bool ready = false;
};

open_request_queue& request_queue() {
  static open_request_queue queue;
  return queue;
}

void deliver_open_request(open_request request) {
  shell_state::main_thread_state& state = g_shell.main_thread;
  if (request.handed_over) raise_main_window();
  // A handed-over request without URLs ends here, its window raised and g_url_params unchanged.
  if (request.urls.empty() || state.g_application == nullptr) return;
  fbvector<fbstring> shown;
  for (const fbstring& url : request.urls) shown.push_back(core::log_text(url));
  core::log()->info("open_urls: {}", fmt::join(shown, " "));
  // Copied before the next line moves the list away.
  state.g_url_params = request.urls.back();
  state.g_application->on_open_urls(std::move(request.urls));
}

// Main thread. A job left over from an earlier run finds the queue not ready and leaves it alone.
void deliver_waiting_requests() {
  open_request_queue& queue = request_queue();
  for (;;) {
    open_request next;
    {
      // The lock covers only the take, so a request can be queued while on_open_urls runs; the
      // next turn finds it.
      std::lock_guard lock(queue.lock);
      if (!queue.ready || queue.waiting.empty()) return;
      next = std::move(queue.waiting.front());
      queue.waiting.pop_front();
    }
    deliver_open_request(std::move(next));
  }
}

}  // namespace

void begin_open_requests(fbvector<fbstring> launch_urls) {
  open_request_queue& queue = request_queue();
  std::lock_guard lock(queue.lock);
  queue.ready = false;
  queue.waiting.clear();
  if (!launch_urls.empty()) queue.waiting.push_back({std::move(launch_urls), false});
}

void queue_handed_over_request(fbvector<fbstring> urls) {
  {
    open_request_queue& queue = request_queue();
    std::lock_guard lock(queue.lock);
    queue.waiting.push_back({std::move(urls), true});
  }
  // Posted once the lock is released, since the job takes the same non-recursive mutex.
  core::utils::run_in_main_thread(deliver_waiting_requests);
}

void open_requests_ready() {
  {
    open_request_queue& queue = request_queue();
    std::lock_guard lock(queue.lock);
    queue.ready = true;
  }
  deliver_waiting_requests();
}

// app::run calls this after the listener's thread is joined, so that thread can add nothing
// afterwards.
void end_open_requests() {
  open_request_queue& queue = request_queue();
  std::lock_guard lock(queue.lock);
  queue.ready = false;
  queue.waiting.clear();
}

}  // namespace kavo::shell
