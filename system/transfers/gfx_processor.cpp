/*
 * Runs queued GPU tasks in batches on one thread. A push puts a task in the queue and sets the
 * wake flag; the runner takes up to ten into a free record, encodes them into one command buffer
 * and commits it. The completed handler merely marks the record done and wakes the runner, which
 * then calls the completions and frees the record. The wake mutex guards the wake flag and the
 * done marks, while the push gate orders pushes against stop.
 */
#include "system/transfers/gfx_processor.h"

#include <array>
#include <exception>
#include <memory>
#include <utility>

#include "core/log/logger.h"
#include "system/backends/gl_command_buffer.h"
#include "system/tasks/task_manager.h"

namespace kavo::system {

gfx_processor* gfx_processor::ptr = nullptr;

namespace {

// An exception that left the processor thread's function would end the program, so it is logged
// here and the other tasks of the batch go on.
void call_safely(const gfx_async::function& function, gfx_async::context& context, const char* where) {
  if (!function) return;
  try {
    function(context);
  } catch (const std::exception& e) {
    kavo::core::log()->error("gfx_processor::{} exception {}", where, e.what());
  } catch (...) {
    kavo::core::log()->error("gfx_processor::{} unknown exception", where);
  }
}


}  // namespace

void complete_not_executed(gfx_async::task& task) {
  gfx_async::context context;
  context.user_value = task.user_value;
  call_safely(task.on_complete, context, "complete_not_executed");
}

gfx_processor::gfx_processor(transfer_backend backend)
    : m_backend(std::move(backend)) {}

gfx_processor::~gfx_processor() { stop(); }

bool gfx_processor::start() {
  if (m_thread.joinable()) return true;
  m_lane = m_backend.create_lane != nullptr ? m_backend.create_lane("gfx_processor") : nullptr;
  if (m_lane == nullptr) {
    kavo::core::log()->error("gfx_processor::start: no GPU context for the processor");
    running.store(false);
    return false;
  }
  m_thread = std::thread([this] { runner(); });
  return true;
}

// A second call finds no thread, an empty queue and no lane, so the destructor can call it again.
// It must not be called from a task's work or completion, since the thread would then join itself.
void gfx_processor::stop() {
  {
    std::unique_lock gate(m_push_gate);
    std::lock_guard lock(m_wake_mutex);
    running.store(false);
    m_wake_pending = true;
  }
  m_wake_cv.notify_all();
  if (m_thread.joinable()) m_thread.join();
  // Tasks of a processor that never started a thread complete here.
  gfx_async::task task;
  while (m_queue.pop_bulk(&task, 1) == 1) complete_not_executed(task);
  if (m_lane != nullptr) {
    m_backend.destroy_lane(m_lane);
    m_lane = nullptr;
  }
}

void gfx_processor::wake() {
  {
    std::lock_guard lock(m_wake_mutex);
    // The flag outlives the notification: a push that lands after the runner found the queue empty
    // but before it waits still makes the wait return at once.
    m_wake_pending = true;
  }
  m_wake_cv.notify_one();
}

bool gfx_processor::push(gfx_async::task task) {
  {
    std::shared_lock gate(m_push_gate);
    // True from construction on, so tasks pushed before start are accepted and wait in the queue
    // for the thread.
    if (!running.load()) {
      kavo::core::log()->warn("gfx_processor::push refused: the processor has stopped");
      return false;
    }
    if (!m_queue.try_push(std::move(task))) {
      kavo::core::log()->info("gfx_processor::push task list: {}", m_queue.size());
      return false;
    }
  }
  wake();
  return true;
}

bool gfx_processor::push_bulk(gfx_async::task* tasks, size_t count) {
  if (tasks == nullptr || count == 0) return false;
  {
    std::shared_lock gate(m_push_gate);
    if (!running.load() || !m_queue.try_push_bulk(tasks, count)) return false;
  }
  wake();
  return true;
}

void gfx_processor::runner() {
  const bool lane_ok = m_backend.enter_lane(m_lane);
  if (!lane_ok) kavo::core::log()->error("gfx_processor::runner: no GPU context; tasks complete without running");
  std::array<gfx_async::task, max_batch> taken;
  while (running.load()) {
    // Done first, so that a record freed here can take new tasks in the same pass.
    complete_batches(false);
    batch_record* record = free_record();
    // With both records in flight nothing is popped: the tasks keep their place in the queue and
    // the thread sleeps until a batch is done.
    const size_t count = record != nullptr ? m_queue.pop_bulk(taken.data(), max_batch) : 0;
    if (count == 0) {
      // Woken by a push, by a batch that completed, or by stop.
      std::unique_lock lock(m_wake_mutex);
      m_wake_cv.wait(lock, [this] {
        if (m_wake_pending || !running.load()) return true;
        for (const batch_record& batch : m_batches) {
          if (batch.in_flight && batch.done) return true;
        }
        return false;
      });
      m_wake_pending = false;
      continue;
    }
    if (!running.load()) {
      // Taken after stop began: these complete like the ones still queued, rather than vanish.
      for (size_t i = 0; i < count; ++i) complete_not_executed(taken[i]);
      break;
    }
    if (lane_ok) {
      run_batch(*record, taken.data(), count);
    } else {
      for (size_t i = 0; i < count; ++i) complete_not_executed(taken[i]);
    }
    // Tasks that were not moved into a record still hold their captures here; clearing releases
    // them now rather than at the next batch.
    for (size_t i = 0; i < count; ++i) taken[i] = {};
  }
  // Batches on the GPU are finished before the queue is drained, so older tasks complete first,
  // and before the lane is left, since reading GPU times needs its context.
  complete_batches(true);
  gfx_async::task task;
  while (m_queue.pop_bulk(&task, 1) == 1) complete_not_executed(task);
  if (lane_ok) m_backend.leave_lane(m_lane);
}

gfx_processor::batch_record* gfx_processor::free_record() {
  for (batch_record& record : m_batches) {
    if (!record.in_flight) return &record;
  }
  return nullptr;
}

void gfx_processor::run_batch(batch_record& record, gfx_async::task* tasks, size_t count) {
  gl_command_buffer* buffer = m_backend.begin_batch(m_lane, "gfx_processor");
  if (buffer == nullptr) {
    for (size_t i = 0; i < count; ++i) complete_not_executed(tasks[i]);
    return;
  }
  buffer->profiler_color = transfer_profiler_color;
  batch_size.store(static_cast<uint32_t>(count));
  for (size_t i = 0; i < count; ++i) {
    gfx_async::context context;
    context.command_buffer = buffer;
    context.executed = true;
    context.user_value = tasks[i].user_value;
    call_safely(tasks[i].work, context, "runner work");
    // Moved after its work ran. The record keeps the functions, and whatever they captured, alive
    // until the GPU is done and the completion has been called.
    record.tasks[i] = std::move(tasks[i]);
  }
  record.buffer = buffer;
  record.count = count;
  record.in_flight = true;
  {
    // Cleared before the handler is added. Clearing it later could wipe out a completion that had
    // already been flagged, and the record would stay in flight forever.
    std::lock_guard lock(m_wake_mutex);
    record.done = false;
  }
  // Only flags the record: the completions need this thread's context for the GPU times.
  add_completed_handler(buffer, [this, &record](gl_command_buffer*) {
    std::lock_guard lock(m_wake_mutex);
    record.done = true;
    m_wake_cv.notify_one();
  });
  m_backend.commit_batch(buffer);
}

void gfx_processor::complete_batches(bool all) {
  for (;;) {
    batch_record* ready = nullptr;
    bool any_in_flight = false;
    {
      std::unique_lock lock(m_wake_mutex);
      for (batch_record& record : m_batches) {
        if (!record.in_flight) continue;
        any_in_flight = true;
        // Batches complete in commit order: the one whose buffer is done and committed first goes first.
        if (record.done && (ready == nullptr || record.buffer->commit_serial < ready->buffer->commit_serial)) {
          // With serials 7 and 8 both done, 7 is chosen in this pass and 8 in the next one of the
          // outer loop.
          ready = &record;
        }
      }
      if (ready == nullptr && all && any_in_flight) {
        // No predicate is needed: after any wake-up, spurious ones included, the loop scans the
        // records again.
        m_wake_cv.wait(lock);
        continue;
      }
    }
    if (ready == nullptr) return;
    gl_command_buffer* buffer = ready->buffer;
    const bool ok = buffer->status.load() == command_buffer_status::completed;
    double start = 0.0;
    double end = 0.0;
    const bool timed = ok && m_backend.read_gpu_times && m_backend.read_gpu_times(buffer, start, end);
    // Without a running task manager the completions are skipped, but the record is still emptied
    // and freed below, so stopping does not hang on it.
    if (task_manager_runs()) {
      for (size_t i = 0; i < ready->count; ++i) {
        gfx_async::task& task = ready->tasks[i];
        gfx_async::context context;
        context.command_buffer = buffer;
        context.executed = ok;
        context.user_value = task.user_value;
        context.gpu_time = timed ? end - start : 0.0;
        call_safely(task.on_complete, context, "completion");
      }
    }
    // Cleared before the record is marked free, so captured objects are destroyed on this thread
    // and do not linger until the record's next use.
    for (size_t i = 0; i < ready->count; ++i) ready->tasks[i] = {};
    ready->count = 0;
    ready->buffer = nullptr;
    ready->in_flight = false;
    // The task log's entry for the batch is written here, once, with the same GPU times.
    if (m_backend.retire_batches) m_backend.retire_batches(m_lane);
  }
}

// Passes the pointer untyped and takes no ownership. Only a value that came from a gfx_processor
// pointer may be given back here.
void set_gfx_processor_ptr(void* processor) { gfx_processor::ptr = static_cast<gfx_processor*>(processor); }
void* get_gfx_processor_ptr() { return gfx_processor::ptr; }

}  // namespace kavo::system
