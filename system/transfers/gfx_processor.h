#pragma once
// The GPU task processor: small pieces of GPU work (blits, copies, bookkeeping) run away from the
// frame's command buffer, on a thread and a command queue of their own. Any thread pushes tasks; the
// processor takes them in batches of at most ten, encodes each batch into one command buffer, and keeps
// at most two such buffers on the GPU. When a batch completed, the processor thread reads its GPU times
// (the timestamp queries belong to its context) and each task gets on_complete there, with the batch's
// GPU time, while the task manager runs.
//
// Pushing never allocates and never grows the queue: a full queue refuses. Producers never wait for the
// processor: the wake mutex is held only to flag new work, never while a batch is encoded. A batch in
// flight keeps its tasks in one of two fixed records, so the steady state allocates nothing.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "system/transfers/bounded_task_queue.h"
#include "system/transfers/gfx_async_task.h"
#include "system/transfers/transfer_backend.h"

namespace kavo::system {

class gfx_processor {
 public:
  static gfx_processor* ptr;

  static constexpr size_t max_batch = 10;
  static constexpr int max_batches_in_flight = 2;
  // The queue's preallocated size: this many tasks wait without any allocation; one more is refused.
  static constexpr size_t queue_capacity = 128;

  explicit gfx_processor(transfer_backend backend = gl_transfer_backend());
  ~gfx_processor();  // stops
  gfx_processor(const gfx_processor&) = delete;
  gfx_processor& operator=(const gfx_processor&) = delete;

  // Main thread: makes the processor's lane and starts its thread; false when no lane can be made.
  bool start();
  // Clears `running` and joins the thread, which first completes the batches on the GPU and then the
  // tasks still queued as not executed. Later pushes are refused.
  void stop();

  // Any thread. False (and the task destroyed uncalled) when the queue is full or the processor stopped.
  bool push(gfx_async::task task);
  // All or none, one bulk operation.
  bool push_bulk(gfx_async::task* tasks, size_t count);

  bool idle() const { return m_queue.size() == 0; }
  size_t size_approx() const { return m_queue.size(); }

  const transfer_backend& backend() const { return m_backend; }

  std::atomic<uint32_t> batch_size{0};
  std::atomic<bool> running{true};

 private:
  // One batch on the GPU: its command buffer and tasks, until their completions ran.
  struct batch_record {
    gl_command_buffer* buffer = nullptr;
    std::array<gfx_async::task, max_batch> tasks;
    size_t count = 0;
    bool in_flight = false;  // processor thread only
    bool done = false;       // under m_wake_mutex: the command buffer completed
  };

  void runner();
  void run_batch(batch_record& record, gfx_async::task* tasks, size_t count);
  // Processor thread: completions of the batches that are done; `all` waits for every batch in flight.
  void complete_batches(bool all);
  batch_record* free_record();
  void wake();

  transfer_backend m_backend;
  transfer_lane* m_lane = nullptr;
  std::thread m_thread;
  bounded_task_queue<gfx_async::task, queue_capacity> m_queue;
  std::array<batch_record, max_batches_in_flight> m_batches;
  std::mutex m_wake_mutex;
  std::condition_variable m_wake_cv;
  bool m_wake_pending = false;  // under m_wake_mutex
  // Held shared by pushes, exclusively by stop while it clears `running`: no task lands in the queue
  // after the processor's last drain.
  std::shared_mutex m_push_gate;
};

// Completes `task` as not having run: on_complete (when set) with a null command buffer, executed false.
void complete_not_executed(gfx_async::task& task);

void set_gfx_processor_ptr(void* processor);
void* get_gfx_processor_ptr();

}  // namespace kavo::system
