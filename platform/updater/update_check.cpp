/*
 * Runs one check on the calling thread: the running version is parsed, the feed downloaded and
 * read, and the two versions compared. A step that fails sets the outcome and returns at once, so
 * later steps build on earlier ones. The feed and running version are stored first and come back
 * on every path.
 */
#include "platform/updater/update_check.h"

#include "platform/updater/appcast_reader.h"
#include "platform/updater/feed_download.h"
#include "platform/updater/version_order.h"

namespace kavo::platform::updater {
namespace {

// `none` would fall to the default and read as `unreachable`, so the caller tests for it first.
update_outcome outcome_of(feed_download::failure failure) {
  switch (failure) {
    case feed_download::failure::timed_out: return update_outcome::timed_out;
    case feed_download::failure::refused_answer: return update_outcome::unreadable;
    case feed_download::failure::cancelled: return update_outcome::cancelled;
    default: return update_outcome::unreachable;
  }
}

}  // namespace

update_check_result check_feed(const fbstring& feed, const fbstring& running_version,
                               std::chrono::milliseconds deadline, const std::atomic<bool>& cancelled) {
  update_check_result result;
  result.feed = feed;
  result.running_version = running_version;
  // The outcome is still its default, `no_feed`, and `error` stays empty.
  if (feed.empty()) return result;
  // Parsed before the download, so a running version that cannot be compared costs no transfer.
  const std::optional<version_parts> running = parse_version(running_version);
  if (!running) {
    result.outcome = update_outcome::unreadable;
    result.error = "the running version \"" + running_version + "\" is not a version";
    return result;
  }
  const feed_download download = download_feed(feed, deadline, cancelled);
  if (download.failed != feed_download::failure::none) {
    result.outcome = outcome_of(download.failed);
    result.error = download.error;
    return result;
  }
  const appcast_reading reading = read_appcast(download.body);
  if (!reading.newest) {
    result.outcome = update_outcome::unreadable;
    result.error = reading.error;
    return result;
  }
  result.version = reading.newest->version;
  // Feed 2.0.36 against running 2.0.35 gives 1, hence `newer`; an equal or older feed version
  // leaves `link` empty.
  const bool newer = compare_versions(*parse_version(result.version), *running) > 0;
  result.outcome = newer ? update_outcome::newer : update_outcome::up_to_date;
  if (newer) result.link = reading.newest->link;
  return result;
}

}  // namespace kavo::platform::updater
