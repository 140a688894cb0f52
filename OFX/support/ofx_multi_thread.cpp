/*
 * Runs a processor's function once per index, on the host's threads or in a plain loop, and
 * carries the first exception back to the caller.
 */
#include "OFX/support/ofx_multi_thread.h"

#include <exception>
#include <mutex>

#include "OFX/support/ofx_exceptions.h"
#include "OFX/support/ofx_suites.h"

namespace OFX::MultiThread {
namespace {

// Shared by all workers of one multiThread call; `lock` guards first_failure.
struct run_state {
  Processor* processor;
  std::mutex lock;
  std::exception_ptr first_failure;
};

void run_one(run_state& state, unsigned index, unsigned count) {
  try {
    state.processor->multiThreadFunction(index, count);
  } catch (...) {
    std::lock_guard guard(state.lock);
    // Later failures are dropped, and the other indices still run.
    if (!state.first_failure) state.first_failure = std::current_exception();
  }
}

void thread_entry(unsigned index, unsigned count, void* argument) {
  run_one(*static_cast<run_state*>(argument), index, count);
}

}  // namespace

void Processor::multiThread(unsigned nThreads) {
  if (nThreads == 0) nThreads = getNumCPUs();
  run_state state{this, {}, {}};
  const auto* suite = suites().multiThread;
  if (suite == nullptr || nThreads == 1) {
    for (unsigned i = 0; i < nThreads; ++i) run_one(state, i, nThreads);
  } else {
    // `state` is on this stack frame, which holds because the suite returns after its workers have
    // finished.
    checkStatus(suite->multiThread(&thread_entry, nThreads, &state));
  }
  if (state.first_failure) std::rethrow_exception(state.first_failure);
}

unsigned getNumCPUs() {
  const auto* suite = suites().multiThread;
  unsigned count = 1;
  if (suite == nullptr || suite->multiThreadNumCPUs(&count) != kOfxStatOK || count == 0) return 1;
  return count;
}

}  // namespace OFX::MultiThread
