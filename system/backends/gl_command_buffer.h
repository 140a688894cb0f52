#pragma once
// A command buffer on GL: a span of one context's command stream, ended by a fence. "Encoding" is
// issuing GL calls on the owning thread with the owning context current; commit() ends the work with a
// timestamp query (a timed buffer), a fence and a flush and hands the buffer to the completion watcher,
// which runs the completed handlers on its own thread in commit order per queue.
//
// Lifetime: a queue owns its buffers and reuses them, with their timestamp queries and handler lists,
// so a steady stream of frames allocates nothing. A buffer stays valid until it is done (its handlers
// ran) and the owning thread makes the next buffer of the queue, retires explicitly, or releases the
// queue. Its GPU times are read there, on the owning context, because query objects are not shared
// between contexts; each timed buffer with a label then gets one entry in the GPU task log, and its
// retired handlers run. Anyone may make buffers of a queue on its thread (a compute group on the main
// queue, say), so a use ends at a moment its owner does not choose: the retired handlers are where an
// owner learns its buffer's times.
//
// Timing: a timestamp query is not free (about 0.1 ms each on llvmpipe, two a buffer), so a buffer
// whose times nobody reads is made untimed: no queries, no times, no entry in the task log.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/fbstring.h"
#include "system/backends/gl_context_provider.h"

namespace kavo::system {

enum class command_buffer_status : uint32_t { not_enqueued, enqueued, committed, completed, error };
enum class command_buffer_timing : uint8_t { timed, untimed };

struct gl_command_buffer;
struct gpu_sync_point;
using completed_handler = std::function<void(gl_command_buffer*)>;

struct gl_command_queue {
  uint32_t id = 0;
  gl_context* context = nullptr;  // the owning thread's context
  std::thread::id owner;
  fbstring label;
  std::mutex mutex;  // over `in_use`: the owner appends and retires, the watcher only marks buffers done
  fbvector<gl_command_buffer*> in_use;  // made and not yet retired, oldest first
  fbvector<std::unique_ptr<gl_command_buffer>> owned;  // every buffer the queue made (owner's thread)
  fbvector<gl_command_buffer*> idle;                   // retired, ready for their next use (owner's thread)
};

// The GPU task log's colour for the work of the transfer threads (downloads, the task processor).
constexpr uint32_t transfer_profiler_color = 0xff71cc2e;

struct gl_command_buffer {
  gl_command_queue* queue = nullptr;
  fbstring label;
  uint32_t profiler_color = 0xffffffffu;  // of its entry in the GPU task log
  std::atomic<command_buffer_status> status{command_buffer_status::not_enqueued};
  fbvector<completed_handler> completed_handlers;  // added by the owner before commit
  fbvector<completed_handler> retired_handlers;    // added by the owner before commit, run at retire
  void* fence = nullptr;                           // GLsync, also sync_point->sync
  // What textures written by this buffer's work keep as their writer; replaced rather than reused
  // while a texture still holds the previous one.
  std::shared_ptr<gpu_sync_point> sync_point;
  uint32_t timestamp_queries[2] = {0, 0};  // GPU start and end
  // Process-wide commit order: a larger value was committed later.
  uint64_t commit_serial = 0;
  bool encode_error = false;  // GL_OUT_OF_MEMORY or a context loss seen while encoding
  bool timed = true;          // this use takes its GPU start and end
  bool times_read = false;    // gpu_start and gpu_end hold this use's times
  double gpu_start = 0.0;     // seconds of the process clock, read on the owning thread once done
  double gpu_end = 0.0;

  // Set by the watcher once the handlers ran; wait_until_completed sleeps on it.
  std::mutex done_mutex;
  std::condition_variable done_cv;
  bool done = false;
};

// On the thread that owns `context`, with it current. Null with a logged error without a context.
gl_command_queue* new_command_queue_backend(const char* label);
// Owning thread: waits for the committed buffers, retires every buffer and frees the queue.
void release_command_queue_backend(gl_command_queue* queue);

// Owning thread: a buffer, enqueued (a timed one's GPU start time is taken here). Retires finished
// buffers first and reuses one of them when it can.
gl_command_buffer* new_command_buffer_backend(gl_command_queue* queue, const char* label,
                                              command_buffer_timing timing = command_buffer_timing::timed);
// Before commit only; false with a logged error afterwards.
bool add_completed_handler(gl_command_buffer* buffer, completed_handler handler);
// Before commit only (false with a logged error afterwards): `handler` runs on the owning thread when
// this use of the buffer ends (it is retired, or its queue released), right after its GPU times were
// read: `times_read`, `gpu_start` and `gpu_end` hold them then, unless the buffer is untimed or did not
// complete. It runs while the queue retires, so it must not make, commit or retire buffers itself.
bool add_retired_handler(gl_command_buffer* buffer, completed_handler handler);
// Owning thread. Without a running watcher the buffer is marked error and its handlers run here, so that
// nothing waits for a completion that cannot come.
bool commit_command_buffer(gl_command_buffer* buffer);
// Any thread but the watcher's: blocks until the handlers ran; true when the status is completed.
bool wait_until_completed(gl_command_buffer* buffer);
bool is_command_buffer_done(gl_command_buffer* buffer);
// Not committed yet: work issued now still belongs to it (a record never enqueued counts as open).
bool is_command_buffer_open(const gl_command_buffer* buffer);
// Owning thread, once the buffer is done: its GPU start and end on the process clock (seconds). False
// for a buffer that did not complete or is untimed. A buffer whose handlers are running is waited for (they end
// moments later); before that it is not done and the result is false.
bool read_command_buffer_gpu_times(gl_command_buffer* buffer, double& start, double& end);
// Owning thread: puts the buffers that are done back for reuse, after reading their GPU times. With
// `finishing`, buffers whose handlers are running are waited for first: for a thread that was woken by
// a handler and never blocks one.
void retire_command_buffers(gl_command_queue* queue, bool finishing = false);

// GL timestamps count on the GPU's clock, the GPU task log on the process clock (clock.h). The offset
// between them is measured once, on the first context that asks (the GPU system's start does).
void measure_gl_clock_offset();
double gl_timestamp_to_process_seconds(uint64_t gl_nanoseconds);

}  // namespace kavo::system
