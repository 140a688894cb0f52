#include "core/tasks/async_pool.h"

#include <exception>

#include "core/log/logger.h"

namespace kavo::core {

AsyncPool g_tp("kavo::core::utils");

AsyncPool::AsyncPool(std::string pool_name) : pool_name_(std::move(pool_name)) {}

AsyncPool::~AsyncPool() {
  std::lock_guard lock(mutex_);
  if (!futures_.empty()) log()->error("AsyncPool::~AsyncPool() not empty!");
  futures_.clear();  // a future of std::async waits for its task here
}

void AsyncPool::add(std::future<void> future) {
  std::lock_guard lock(mutex_);
  futures_.push_back(std::move(future));
}

void AsyncPool::run_async(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  futures_.push_back(std::async(std::launch::async, std::move(fn)));
}

void AsyncPool::join_all() {
  std::exception_ptr first_failure;
  {
    std::lock_guard lock(mutex_);
    // Every future is waited for before anything is raised: leaving the rest listed would hand the
    // next join futures whose tasks may still be running, or already consumed ones.
    for (auto& future : futures_) {
      if (!future.valid()) continue;
      try {
        future.get();
      } catch (...) {
        if (!first_failure) first_failure = std::current_exception();
      }
    }
    futures_.clear();
  }
  if (first_failure) std::rethrow_exception(first_failure);
}

}  // namespace kavo::core
