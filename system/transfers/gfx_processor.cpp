#include "system/transfers/gfx_processor.h"

#include <array>
#include <exception>
#include <memory>
#include <utility>

#include "core/log/logger.h"
#include "system/backends/gl_command_buffer.h"
#include "system/clock/clock.h"
#include "system/clock/gpu_task_log.h"
#include "system/tasks/task_manager.h"

namespace kavo::system {

gfx_processor* gfx_processor::ptr = nullptr;

namespace {

constexpr unsigned profiler_colour = 0xff71cc2e;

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

bool task_manager_runs() { return task_manager::ptr != nullptr && task_manager::ptr->is_running(); }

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
  // Every batch on the GPU gives its unit back when it completed.
  for (int i = 0; i < max_batches_in_flight; ++i) m_in_flight.acquire();
  m_in_flight.release(max_batches_in_flight);
  if (m_lane != nullptr) {
    m_backend.destroy_lane(m_lane);
    m_lane = nullptr;
  }
}

void gfx_processor::wake() {
  {
    std::lock_guard lock(m_wake_mutex);
    m_wake_pending = true;
  }
  m_wake_cv.notify_one();
}

bool gfx_processor::push(gfx_async::task task) {
  {
    std::shared_lock gate(m_push_gate);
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
    const size_t count = m_queue.pop_bulk(taken.data(), max_batch);
    if (count == 0) {
      std::unique_lock lock(m_wake_mutex);
      m_wake_cv.wait(lock, [this] { return m_wake_pending || !running.load(); });
      m_wake_pending = false;
      continue;
    }
    if (!running.load()) {
      // Taken after stop began: these complete like the ones still queued, rather than vanish.
      for (size_t i = 0; i < count; ++i) complete_not_executed(taken[i]);
      break;
    }
    run_batch(taken.data(), count, lane_ok);
    for (size_t i = 0; i < count; ++i) taken[i] = {};
  }
  gfx_async::task task;
  while (m_queue.pop_bulk(&task, 1) == 1) complete_not_executed(task);
  if (lane_ok) m_backend.leave_lane(m_lane);
}

void gfx_processor::run_batch(gfx_async::task* tasks, size_t count, bool lane_ok) {
  if (!lane_ok) {
    for (size_t i = 0; i < count; ++i) complete_not_executed(tasks[i]);
    return;
  }
  m_in_flight.acquire();  // at most two batches on the GPU
  gl_command_buffer* buffer = m_backend.begin_batch(m_lane, "gfx_processor");
  if (buffer == nullptr) {
    m_in_flight.release();
    for (size_t i = 0; i < count; ++i) complete_not_executed(tasks[i]);
    return;
  }
  batch_size.store(static_cast<uint32_t>(count));
  for (size_t i = 0; i < count; ++i) {
    gfx_async::context context;
    context.command_buffer = buffer;
    context.executed = true;
    context.user_value = tasks[i].user_value;
    call_safely(tasks[i].work, context, "runner work");
  }
  auto batch = std::make_shared<fbvector<gfx_async::task>>(std::make_move_iterator(tasks),
                                                           std::make_move_iterator(tasks + count));
  const uint64_t committed_ns = clock::now_ns();
  add_completed_handler(buffer, [this, batch, committed_ns](gl_command_buffer* done) {
    const uint64_t completed_ns = clock::now_ns();
    const double start = static_cast<double>(committed_ns) * 1e-9;
    const double end = static_cast<double>(completed_ns) * 1e-9;
    log_gpu_task("gfx_processor", start, end, profiler_colour);
    const bool ok = done->status.load() == command_buffer_status::completed;
    if (task_manager_runs()) {
      for (auto& task : *batch) {
        gfx_async::context context;
        context.command_buffer = done;
        context.executed = ok;
        context.user_value = task.user_value;
        context.gpu_time = ok ? end - start : 0.0;
        call_safely(task.on_complete, context, "completion");
      }
    }
    // Last: once both units are back, stop may destroy the processor.
    m_in_flight.release();
  });
  m_backend.commit_batch(buffer);
}

void set_gfx_processor_ptr(void* processor) { gfx_processor::ptr = static_cast<gfx_processor*>(processor); }
void* get_gfx_processor_ptr() { return gfx_processor::ptr; }

}  // namespace kavo::system
