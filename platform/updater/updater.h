#pragma once
// The update controller and its delegate. The delegate chooses the appcast feed at every query, so a
// change of the feed setting takes effect without a restart. No check is scheduled: updates are looked
// for only when the user asks, one check at a time, each on a thread of its own (update_check.h).
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "core/fbstring.h"
#include "platform/updater/update_check.h"

namespace kavo::platform::updater {

class updater_delegate {
 public:
  virtual ~updater_delegate();
  // The address of the appcast feed to read now.
  virtual fbstring feed_url_string() = 0;
};

inline constexpr std::chrono::milliseconds default_check_deadline{15000};

class standard_updater_controller {
 public:
  // The controller shares the delegate; `start_updater` is recorded (there is no schedule to start).
  standard_updater_controller(bool start_updater, std::shared_ptr<updater_delegate> delegate,
                              std::chrono::milliseconds deadline = default_check_deadline);
  // Ends a running check as finish_check does.
  ~standard_updater_controller();
  standard_updater_controller(const standard_updater_controller&) = delete;
  standard_updater_controller& operator=(const standard_updater_controller&) = delete;

  bool updater_started() const { return started_; }
  // The feed a check would read now, as the delegate answers; "" without a delegate.
  fbstring feed_url() const;
  // The user-initiated check: asks the delegate for the feed and checks it against `running_version`
  // on a thread of its own, which hands the result to `done` unless the check was ended early. False,
  // and nothing started, while a check runs. One caller thread (the UI's).
  bool check_for_updates(const fbstring& running_version, std::function<void(const update_check_result&)> done);
  // A check is under way (any thread); false again once its `done` has returned.
  bool checking() const { return checking_.load(); }
  // Ends a running check and waits for its thread: the transfer stops at its next progress report, and
  // the wait is never longer than the deadline. `done` is not called for it. The caller thread's.
  void finish_check();
  std::chrono::milliseconds deadline() const { return deadline_; }

 private:
  bool started_;
  std::shared_ptr<updater_delegate> delegate_;
  std::chrono::milliseconds deadline_;
  std::atomic<bool> checking_{false};
  std::atomic<bool> cancelled_{false};
  std::thread worker_;
};

}  // namespace kavo::platform::updater
