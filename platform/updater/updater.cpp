/*
 * Runs each check on a worker thread and reports its result from there. `checking_` admits one
 * check at a time: the caller sets it and the worker clears it as its last step. `cancelled_` goes
 * the other way, set by finish_check and read by the transfer and again before `done`. The worker
 * uses the controller's members, so the destructor joins it before they go.
 */
#include "platform/updater/updater.h"

#include "core/log/logger.h"
#include "core/threads/thread_name.h"

namespace kavo::platform::updater {

updater_delegate::~updater_delegate() = default;

standard_updater_controller::standard_updater_controller(bool start_updater,
                                                         std::shared_ptr<updater_delegate> delegate,
                                                         std::chrono::milliseconds deadline)
    : started_(start_updater), delegate_(std::move(delegate)), deadline_(deadline) {}

standard_updater_controller::~standard_updater_controller() { finish_check(); }

fbstring standard_updater_controller::feed_url() const { return delegate_ ? delegate_->feed_url_string() : fbstring(); }

bool standard_updater_controller::check_for_updates(const fbstring& running_version,
                                                    std::function<void(const update_check_result&)> done) {
  // The exchange tests and claims the flag in one step; a refused call leaves the running check
  // untouched.
  if (checking_.exchange(true)) {
    core::log()->info("updater: a check is already under way");
    return false;
  }
  // Assigning to a std::thread that is still joinable would terminate the process, so even an
  // ended thread must be joined first.
  if (worker_.joinable()) worker_.join();  // the last check's thread, which has ended
  // Cleared before the new thread starts, or a cancel left by an earlier finish_check would end
  // this check too.
  cancelled_.store(false);
  worker_ = std::thread([this, running_version, done = std::move(done)] {
    core::utils::set_thread_name("update check");
    // The delegate reads the settings file: on this thread, never the caller's.
    const fbstring feed = feed_url();
    if (feed.empty()) core::log()->info("updater: no update feed is configured");
    else core::log()->info("updater: checking for updates at {}", feed);
    const update_check_result result = check_feed(feed, running_version, deadline_, cancelled_);
    if (result.outcome == update_outcome::cancelled) core::log()->info("updater: the check of {} was ended early", feed);
    else if (!result.error.empty()) core::log()->warn("updater: the check of {} failed: {}", feed, result.error);
    // `done` runs on this worker thread while `checking_` is still true, so a check requested from
    // inside it is refused.
    if (!cancelled_.load() && done) done(result);
    checking_.store(false);
  });
  return true;
}

void standard_updater_controller::finish_check() {
  cancelled_.store(true);
  if (worker_.joinable()) worker_.join();
}

}  // namespace kavo::platform::updater
