/*
 * Selects the live preview policy only when KAVO_ZMQ_LIVE_PREVIEW is exactly "1"; unset or other
 * text gives queue mode.
 */
#include "network/zmq/zmq_queue_policy.h"

#include <cstdlib>
#include <cstring>

namespace kavo::network {

zmq_queue_policy zmq_queue_policy::from_environment() {
  const char* value = std::getenv("KAVO_ZMQ_LIVE_PREVIEW");
  return value != nullptr && std::strcmp(value, "1") == 0 ? live_preview_policy : queue_mode_policy;
}

}  // namespace kavo::network
