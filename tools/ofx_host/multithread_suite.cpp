// The multithread suite of the test host: each multiThread call runs on fresh threads that are joined
// before it returns, so the host keeps no threads between renders.
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "OFX/api/ofx_multithread_suite.h"
#include "tools/ofx_host/host_objects.h"

namespace kavo::ofx_host {
namespace {

// The defaults describe a thread this suite did not start.
struct worker_identity {
  bool spawned = false;
  unsigned index = 0;
};

worker_identity& this_worker() {
  thread_local worker_identity identity;
  return identity;
}

// The CPU count the suite reports; set from the settings of the host that was created last.
std::atomic<unsigned> s_cpus{8};

struct thread_gate {
  std::mutex lock;
  std::function<bool(unsigned)> may_start;
};

thread_gate& gate() {
  static thread_gate instance;
  return instance;
}

// The callback runs with the gate locked, so it must not set the gate or start threads through
// this suite: either would lock it again.
bool may_start_threads(unsigned count) {
  std::lock_guard guard(gate().lock);
  return !gate().may_start || gate().may_start(count);
}

// Starts `count` threads even when that is more than the reported CPU count.
OfxStatus multi_thread(OfxThreadFunctionV1 func, unsigned int count, void* argument) {
  if (func == nullptr) return kOfxStatErrBadHandle;
  if (count == 0) return kOfxStatOK;
  if (!may_start_threads(count)) return kOfxStatFailed;
  std::vector<std::thread> workers;
  try {
    workers.reserve(count);
    for (unsigned i = 0; i < count; ++i)
      workers.emplace_back([func, i, count, argument] {
        // Set before func, which may ask for its index. It needs no reset, as the thread ends with
        // func.
        this_worker() = worker_identity{true, i};
        func(i, count, argument);
      });
  } catch (const std::system_error&) {
    // Destroying a joinable std::thread would terminate the process. If the third of 4 threads
    // cannot start, 0 and 1 still run func to its end before the failure is returned.
    for (auto& worker : workers) worker.join();
    return kOfxStatFailed;
  }
  for (auto& worker : workers) worker.join();
  return kOfxStatOK;
}

OfxStatus num_cpus(unsigned int* cpus) {
  if (cpus == nullptr) return kOfxStatErrBadHandle;
  *cpus = s_cpus.load();
  return kOfxStatOK;
}

// Outside a worker the index is set to 0 and the call reports failure.
OfxStatus thread_index(unsigned int* index) {
  if (index == nullptr) return kOfxStatErrBadHandle;
  *index = this_worker().index;
  return this_worker().spawned ? kOfxStatOK : kOfxStatFailed;
}

int is_spawned_thread() { return this_worker().spawned ? 1 : 0; }

// The creating thread holds the new mutex lock_count times: with 2, that thread must unlock twice
// before another can lock it. With 0 or less it starts free.
OfxStatus mutex_create(OfxMutexHandle* mutex, int lock_count) {
  if (mutex == nullptr) return kOfxStatErrBadHandle;
  auto* m = new std::recursive_mutex;
  for (int i = 0; i < lock_count; ++i) m->lock();
  *mutex = reinterpret_cast<OfxMutexHandle>(m);
  return kOfxStatOK;
}

std::recursive_mutex* mutex_of(OfxMutexHandle mutex) { return reinterpret_cast<std::recursive_mutex*>(mutex); }

// No thread may still hold the mutex at this point.
OfxStatus mutex_destroy(const OfxMutexHandle mutex) {
  if (mutex == nullptr) return kOfxStatErrBadHandle;
  delete mutex_of(mutex);
  return kOfxStatOK;
}

OfxStatus mutex_lock(const OfxMutexHandle mutex) {
  if (mutex == nullptr) return kOfxStatErrBadHandle;
  mutex_of(mutex)->lock();
  return kOfxStatOK;
}

OfxStatus mutex_unlock(const OfxMutexHandle mutex) {
  if (mutex == nullptr) return kOfxStatErrBadHandle;
  mutex_of(mutex)->unlock();
  return kOfxStatOK;
}

// A thread that already holds the mutex can succeed again, and each success needs its own unlock.
OfxStatus mutex_try_lock(const OfxMutexHandle mutex) {
  if (mutex == nullptr) return kOfxStatErrBadHandle;
  return mutex_of(mutex)->try_lock() ? kOfxStatOK : kOfxStatFailed;
}

const OfxMultiThreadSuiteV1 multithread_table = {multi_thread,  num_cpus,   thread_index, is_spawned_thread, mutex_create,
                                     mutex_destroy, mutex_lock, mutex_unlock, mutex_try_lock};

}  // namespace

const void* multithread_suite() { return &multithread_table; }

// 0 is stored as 1, so the suite never reports a machine without CPUs.
void set_reported_cpus(unsigned cpus) { s_cpus.store(cpus == 0 ? 1 : cpus); }

void set_thread_gate(std::function<bool(unsigned count)> may_start) {
  std::lock_guard guard(gate().lock);
  gate().may_start = std::move(may_start);
}

}  // namespace kavo::ofx_host
