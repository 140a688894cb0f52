#pragma once
// Fetches an update feed with libcurl: http or https only (a redirect may lead to https only), the
// server's certificate and name checked against the system's certificate store, the whole transfer
// (name lookup included) within `deadline`, and the body cut off past 4 MiB, which no feed needs.
#include <atomic>
#include <chrono>

#include "core/fbstring.h"

namespace kavo::platform::updater {

struct feed_download {
  enum class failure { none, unreachable, timed_out, refused_answer, cancelled };
  failure failed = failure::none;
  fbstring body;
  fbstring error;  // libcurl's account, or the HTTP status; empty on success
};

inline constexpr size_t feed_size_limit = 4u << 20;

// `cancelled` set by another thread ends the transfer at libcurl's next progress report (at least once
// a second).
feed_download download_feed(const fbstring& url, std::chrono::milliseconds deadline, const std::atomic<bool>& cancelled);

}  // namespace kavo::platform::updater
