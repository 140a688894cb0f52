#include "platform/updater/updater.h"

#include "core/log/logger.h"

namespace kavo::platform::updater {

updater_delegate::~updater_delegate() = default;

standard_updater_controller::standard_updater_controller(bool start_updater,
                                                         std::shared_ptr<updater_delegate> delegate)
    : started_(start_updater), delegate_(std::move(delegate)) {}

fbstring standard_updater_controller::feed_url() const { return delegate_ ? delegate_->feed_url_string() : fbstring(); }

void standard_updater_controller::check_for_updates() {
  const fbstring feed = feed_url();
  if (feed.empty()) {
    core::log()->info("updater: no update feed is configured");
    return;
  }
  core::log()->info("updater: checking for updates at {}", feed);
}

}  // namespace kavo::platform::updater
