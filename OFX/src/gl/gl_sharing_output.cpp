/*
 * Serves packed frames to another process through one texture-sharing server for the whole
 * plug-in. acquire returns the live output if there is one and otherwise tries to create it, with
 * growing pauses after failures. Holders keep it alive through shared pointers, and the last one
 * to let go stops the server.
 */
#include "OFX/src/gl/gl_sharing_output.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <utility>

#include "OFX/src/host_sandbox.h"
#include "core/log/logger.h"

#include "platform/texture_share/texture_share_server.h"

using kavo::core::log;

struct gl_sharing_output::server_handle {
  std::unique_ptr<kavo::platform::texture_share::server> server;
};

namespace {

// The tries of a server that could not be made: the next is due `wait` after the last failure. A
// success ends the stretch.
struct server_retry {
  using clock = std::chrono::steady_clock;
  // Waits double from first_wait up to longest_wait: 1, 2, 4, 8, 16, 32, then 60 seconds each
  // time.
  static constexpr std::chrono::seconds first_wait{1};
  static constexpr std::chrono::seconds longest_wait{60};

  bool due(clock::time_point now) const { return !failing || now >= next_try; }
  // True for the first failure of a stretch: the one the log hears of.
  bool failed(clock::time_point now) {
    const bool first = !failing;
    wait = first ? std::chrono::duration_cast<clock::duration>(first_wait)
                 : std::min<clock::duration>(wait * 2, longest_wait);
    // `now` was taken before the attempt, so the wait counts from its start.
    next_try = now + wait;
    failing = true;
    return first;
  }
  // True when a stretch of failures ended.
  bool succeeded() { return std::exchange(failing, false); }

  bool failing = false;
  clock::duration wait{};
  clock::time_point next_try{};
};

// Under g_sharing_lock.
std::mutex g_sharing_lock;
// Weak, so this global does not keep the server running; after the last holder is gone, the next
// acquire makes a new one.
std::weak_ptr<gl_sharing_output> g_sharing_output;
server_retry g_retry;

std::atomic<bool> g_sandbox_logged{false};

}  // namespace

gl_sharing_output::gl_sharing_output(std::unique_ptr<server_handle> server) : server_(std::move(server)) {}

// A handle without a server is left alone, as there is nothing to stop.
gl_sharing_output::~gl_sharing_output() {
  if (server_ && server_->server) {
    server_->server->stop();
    log()->debug("gl_sharing_output: the shared server was stopped and released");
  }
}

bool gl_sharing_output::allowed() {
  if (!host_is_sandboxed()) return true;
  // exchange returns the old value, so just one caller logs even when several arrive together.
  if (!g_sandbox_logged.exchange(true))
    log()->info("gl_sharing_output: texture sharing is off: the host runs sandboxed, and its sandbox blocks the "
                "shared memory KavoDisplay reads");
  return false;
}

std::shared_ptr<gl_sharing_output> gl_sharing_output::acquire() {
  if (!allowed()) return nullptr;
  // Held through the creation too, so two renders cannot both create a server under the same name.
  std::lock_guard guard(g_sharing_lock);
  if (auto existing = g_sharing_output.lock()) return existing;
  const auto now = server_retry::clock::now();
  // Between tries the caller gets null at once, without the cost of another attempt.
  if (!g_retry.due(now)) return nullptr;
  auto handle = std::make_unique<server_handle>();
  std::string failure;
  handle->server = kavo::platform::texture_share::create_server(gl_sharing_server_name, &failure);
  if (!handle->server) {
    if (g_retry.failed(now))
      log()->warn("gl_sharing_output: the texture-sharing server \"{}\" is unavailable ({}); frames are not shared, "
                  "and the server is tried again from time to time",
                  gl_sharing_server_name, failure);
    return nullptr;
  }
  if (g_retry.succeeded()) log()->info("gl_sharing_output: the texture-sharing server is available again");
  log()->debug("gl_sharing_output: serving \"{}\"", gl_sharing_server_name);
  std::shared_ptr<gl_sharing_output> created(new gl_sharing_output(std::move(handle)));
  g_sharing_output = created;
  return created;
}

bool gl_sharing_output::publish(const uint8_t* words, int width, int height) {
  // The output may be shared by several groups, whose completion threads can publish at once; the
  // lock lets one through at a time.
  std::lock_guard guard(lock_);
  if (!server_ || !server_->server || words == nullptr) return false;
  return server_->server->publish(words, width, height, gl_sharing_pixel_format);
}
