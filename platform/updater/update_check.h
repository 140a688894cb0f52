#pragma once
// One update check: the feed downloaded (feed_download.h), its newest item read (appcast_reader.h) and
// its version compared with the running one (version_order.h). Nothing is downloaded but the feed, and
// nothing is installed.
#include <atomic>
#include <chrono>

#include "core/fbstring.h"

namespace kavo::platform::updater {

enum class update_outcome {
  up_to_date,   // the feed's newest version is not newer than the running one
  newer,        // `version` and `link` name the newer release
  no_feed,      // no feed address is configured
  unreachable,  // no connection, a refused connection, an unknown host, a certificate not trusted
  timed_out,    // no complete answer within the deadline
  unreadable,   // an answer that is not a feed: an HTTP error, not XML, no item with a version
  cancelled,    // ended by the caller before it finished
};

struct update_check_result {
  update_outcome outcome = update_outcome::no_feed;
  fbstring feed;             // the address asked
  fbstring running_version;  // the version compared with
  fbstring version;          // the feed's newest version (up_to_date and newer)
  fbstring link;             // the newest item's link, as the feed writes it (newer)
  fbstring error;            // what went wrong, in the transfer's or the parser's words
};

// `running_version` must be a version (version_order.h); one that is not gives `unreadable`.
update_check_result check_feed(const fbstring& feed, const fbstring& running_version,
                               std::chrono::milliseconds deadline, const std::atomic<bool>& cancelled);

}  // namespace kavo::platform::updater
