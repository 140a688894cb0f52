#pragma once
// What the main view's deferred work holds instead of the view itself. The task scheduler, the task
// manager's queues and the texture uploader are process-wide and may run a job after the view that
// queued it is gone; such a job enters the view through the handle, and the view's destructor closes
// the handle first: it waits for the jobs inside, and every job after it finds the handle closed and
// gives back what it holds instead of touching the view.
#include <condition_variable>
#include <memory>
#include <mutex>

namespace kd {

class MainView;

class view_handle {
 public:
  explicit view_handle(MainView* view);

  // Runs `work(view)` unless the handle is closed; true when it ran. Any thread, any number at once,
  // also from inside another job's work.
  template <class Work>
  bool run(Work&& work) const {
    MainView* view = m_state->enter();
    if (view == nullptr) return false;
    const exit_on_unwind leave{*m_state};
    work(*view);
    return true;
  }

  // Waits for the jobs inside, then refuses every later one. The view's destructor, before any member
  // goes.
  void close();

 private:
  struct state {
    MainView* enter();
    void leave();

    std::mutex mutex;
    std::condition_variable left;
    MainView* view = nullptr;  // null once closed
    int inside = 0;
  };
  struct exit_on_unwind {
    state& s;
    ~exit_on_unwind() { s.leave(); }
  };

  std::shared_ptr<state> m_state;
};

}  // namespace kd
