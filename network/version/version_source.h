#pragma once
// Where the version query asks: the feed's host and port and the two fixed pieces of the request text.
// The request sent is request_prefix + host + the running version + request_suffix, unchanged, so
// these pieces hold the whole HTTP request around the host and the version. There is no built-in
// server: until an owner configures one, the query finds no host and returns false.
#include <chrono>
#include <cstdint>

#include "core/fbstring.h"

namespace kavo::network {

struct version_source {
  fbstring host;
  uint16_t port = 80;
  fbstring request_prefix;
  fbstring request_suffix;
  // The feed's namespace prefix before ":version"; empty matches any prefix.
  fbstring feed_namespace;
  // For resolve, connect, send and read together.
  std::chrono::milliseconds deadline{10000};
};

}  // namespace kavo::network
