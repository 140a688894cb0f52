#pragma once
// The public face of the GPU task processor: pushes, typed tasks, groups and chains. Every function
// uses the one processor behind gfx_processor::ptr and refuses (false) while there is none.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/fbstring.h"
#include "system/transfers/gfx_async_task.h"

namespace kavo::system::gfx_async {

bool push(const task& t);
// All or none in one bulk operation, without allocation.
bool push_task_array(task* tasks, size_t count);
// One task made of the given ones: their work in order in one context, their on_complete in order;
// user_value 0. Every member needs a work function.
bool push_task_group(task* tasks, size_t count);

// Each builds one blit. The work checks its handles and sizes on the processor thread; a task whose
// check fails encodes nothing, logs one line and completes with executed false.
task new_upload_task(const upload_task& t);
task new_download_task(const download_task& t);
task new_copy_task(const copy_task& t);
bool upload(const upload_task& t);
bool download(const download_task& t);
bool copy(const copy_task& t);

bool idle();                  // no task waits in the queue (running batches do not count)
size_t size_approx();
int concurrent_tasks();       // the size of the batch started last

struct task_chain_serial {
  static bool execute(task* tasks, size_t count) { return push_task_array(tasks, count); }
};
struct task_chain_group {
  static bool execute(task* tasks, size_t count) { return push_task_group(tasks, count); }
};

// Filled by a caller, then handed over whole by execute, which empties the chain either way.
template <class Policy>
class task_chain {
 public:
  void add(task t) { m_tasks.push_back(std::move(t)); }
  size_t size() const { return m_tasks.size(); }
  bool execute() {
    const bool pushed = !m_tasks.empty() && Policy::execute(m_tasks.data(), m_tasks.size());
    m_tasks.clear();
    return pushed;
  }

 private:
  fbvector<task> m_tasks;
};

}  // namespace kavo::system::gfx_async
