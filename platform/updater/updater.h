#pragma once
// The update controller and its delegate. The delegate chooses the appcast feed at every query, so a
// change of the feed setting takes effect without a restart. No check is scheduled: updates are looked
// for only when the user asks.
#include <memory>

#include "core/fbstring.h"

namespace kavo::platform::updater {

class updater_delegate {
 public:
  virtual ~updater_delegate();
  // The address of the appcast feed to read now.
  virtual fbstring feed_url_string() = 0;
};

class standard_updater_controller {
 public:
  // The controller shares the delegate; `start_updater` is recorded (there is no schedule to start).
  standard_updater_controller(bool start_updater, std::shared_ptr<updater_delegate> delegate);

  bool updater_started() const { return started_; }
  // The feed a check would read now, as the delegate answers; "" without a delegate.
  fbstring feed_url() const;
  // The user-initiated check: logs the feed it asks about.
  void check_for_updates();

 private:
  bool started_;
  std::shared_ptr<updater_delegate> delegate_;
};

}  // namespace kavo::platform::updater
