#pragma once
// One thread that runs posted jobs in order: the CPU path's frame sends, so that a render returns as
// soon as its frame is compacted. The thread starts with the first job and ends at stop(), which the
// plug-in's unload calls so that no thread of the plug-in outlives it.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "core/fbstring.h"

class send_worker {
 public:
  explicit send_worker(kavo::fbstring thread_name) : name_(std::move(thread_name)) {}
  ~send_worker();
  send_worker(const send_worker&) = delete;
  send_worker& operator=(const send_worker&) = delete;

  // False (and the job dropped) once stop() has begun, until open() accepts jobs again.
  bool post(std::function<void()> job);
  // Runs what is queued for at most `limit`, drops the rest and joins the thread. True when nothing
  // was dropped.
  bool stop(std::chrono::milliseconds limit);
  void open();

 private:
  void run();

  const kavo::fbstring name_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::deque<std::function<void()>> jobs_;
  bool accepting_ = true;
  bool running_ = false;
  bool busy_ = false;
  std::thread thread_;
};
