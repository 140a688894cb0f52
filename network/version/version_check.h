#pragma once
// Asks the product's update feed for the newest version: one plain HTTP request to the configured
// source, and the feed's version attribute (prefix:version="MAJOR.MINOR...") read from the answer.
// Nothing in the application calls it; the updater has its own feed reader.
#include <functional>
#include <future>

#include "core/fbstring.h"
#include "network/version/version_source.h"

namespace kavo::network {

class version_check {
 public:
  // Where later queries ask (process-wide).
  static void configure(const version_source& source);
  static version_source configured();

  // True when a version was found (major and minor are written only then); false for no network, an
  // unknown host, a refused connection, the deadline, an answer without the attribute or numbers that
  // do not fit 32 bits.
  static bool query(const fbstring& version, int& major, int& minor);
  // The same query on a thread of its own; callback(major, minor) runs there when it found a version.
  // Destroying the future waits for the query.
  static std::future<bool> query(const fbstring& version, std::function<void(int, int)> callback);
};

}  // namespace kavo::network
