#pragma once
// A named list of futures that are waited for together. The core library's multi-threaded copies keep
// their workers' futures in g_tp; a join therefore also waits for what other users added meanwhile.
#include <functional>
#include <future>
#include <mutex>
#include <string>

#include "core/fbstring.h"

namespace kavo::core {

class AsyncPool {
 public:
  explicit AsyncPool(std::string pool_name);
  ~AsyncPool();  // logs "AsyncPool::~AsyncPool() not empty!" when futures are left, then waits for them
  AsyncPool(const AsyncPool&) = delete;
  AsyncPool& operator=(const AsyncPool&) = delete;

  void add(std::future<void> future);
  // Starts `fn` on a thread of its own and lists its future. Raises std::system_error when no thread
  // can be started; nothing is listed then.
  void run_async(std::function<void()> fn);
  // Waits for every listed future in order, empties the list, then raises the first exception that a
  // task stored. Adders wait while a join runs.
  void join_all();

  const std::string& name() const { return pool_name_; }

 private:
  std::string pool_name_;
  fbvector<std::future<void>> futures_;
  std::mutex mutex_;
};

// The core library's pool, "kavo::core::utils".
extern AsyncPool g_tp;

}  // namespace kavo::core
