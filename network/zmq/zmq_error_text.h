#pragma once
// The text of a ZeroMQ error for a log line, never empty.
#include <zmq.hpp>

namespace kavo::network {

inline const char* zmq_error_text(const zmq::error_t& e) {
  return e.what() && *e.what() ? e.what() : "unknown error";
}

}  // namespace kavo::network
