#pragma once
// The thread that finishes a share group's compactions, in the order they were dispatched, with a
// context of its own in that group (gl_side_context), so that no render thread waits for the GPU. At its
// end it runs a last step with its context current: freeing the group's GL objects when no host context
// is left to do it.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "OFX/src/gl/gl_compaction.h"
#include "OFX/src/gl/gl_side_context.h"

class gl_completion_thread {
 public:
  // Starts the thread and makes the context current on it; null (the context destroyed) when that fails.
  static std::unique_ptr<gl_completion_thread> start(std::unique_ptr<gl_side_context> context);
  ~gl_completion_thread();  // stop({}) unless stop ran

  gl_completion_thread(const gl_completion_thread&) = delete;
  gl_completion_thread& operator=(const gl_completion_thread&) = delete;

  void post(gl_compaction job);
  // Waits until every posted compaction has finished.
  void drain();
  // Finishes what is posted, runs `last` with the thread's context current, ends the thread.
  void stop(std::function<void()> last);

 private:
  explicit gl_completion_thread(std::unique_ptr<gl_side_context> context) : context_(std::move(context)) {}
  void run();

  std::unique_ptr<gl_side_context> context_;
  std::thread thread_;

  // Guarded by lock_: the queue and the thread's state.
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<gl_compaction> jobs_;
  std::function<void()> last_;
  bool started_ = false;
  bool current_ = false;  // the context became current on the thread
  bool busy_ = false;
  bool stopping_ = false;
  bool stopped_ = false;
};
