#pragma once
// The request step of the version query: one plain HTTP exchange over TCP within a deadline.
#include <cstddef>
#include <cstdint>
#include <string>

#include "network/version/version_source.h"

namespace kavo::network {

// An appcast is a few kilobytes; a server that sends without end, or a body far beyond any feed, is cut
// off here, and only what arrived up to the bound is searched.
inline constexpr size_t version_answer_limit = 1 << 20;

struct RequestResponse {
  int32_t code = 0;  // 0: the request ran (even with nothing back), 1: host not found, 2: other failure
  std::string body;  // after the first empty line, up to the first NUL; empty without one
};

// Sends `request` to the source and reads the answer to its end (or to its Content-Length).
RequestResponse run_version_request(const version_source& source, const std::string& request);

// The answer's body: what follows the first CR LF CR LF, up to the first NUL.
std::string answer_body(const std::string& answer);

}  // namespace kavo::network
