#include "OFX/src/gl/gl_sharing_output.h"

#include <atomic>

#include "OFX/src/host_sandbox.h"
#include "core/log/logger.h"

#include "platform/texture_share/texture_share_server.h"

using kavo::core::log;

struct gl_sharing_output::server_handle {
  std::unique_ptr<kavo::platform::texture_share::server> server;
};

namespace {

std::mutex g_sharing_lock;
std::weak_ptr<gl_sharing_output> g_sharing_output;
std::atomic<bool> g_sandbox_logged{false};

}  // namespace

gl_sharing_output::gl_sharing_output(std::unique_ptr<server_handle> server) : server_(std::move(server)) {}

gl_sharing_output::~gl_sharing_output() {
  if (server_ && server_->server) {
    server_->server->stop();
    log()->debug("gl_sharing_output: the shared server was stopped and released");
  }
}

bool gl_sharing_output::allowed() {
  if (!host_is_sandboxed()) return true;
  if (!g_sandbox_logged.exchange(true))
    log()->info("gl_sharing_output: texture sharing is off: the host runs sandboxed, and its sandbox blocks the "
                "shared memory KavoDisplay reads");
  return false;
}

std::shared_ptr<gl_sharing_output> gl_sharing_output::acquire() {
  if (!allowed()) return nullptr;
  std::lock_guard guard(g_sharing_lock);
  if (auto existing = g_sharing_output.lock()) return existing;
  auto handle = std::make_unique<server_handle>();
  handle->server = kavo::platform::texture_share::create_server(gl_sharing_server_name);
  if (!handle->server) {
    log()->warn("gl_sharing_output: the texture-sharing server \"{}\" is unavailable; frames are not shared",
                gl_sharing_server_name);
    return nullptr;
  }
  log()->debug("gl_sharing_output: serving \"{}\"", gl_sharing_server_name);
  std::shared_ptr<gl_sharing_output> created(new gl_sharing_output(std::move(handle)));
  g_sharing_output = created;
  return created;
}

bool gl_sharing_output::publish(const uint8_t* words, int width, int height) {
  std::lock_guard guard(lock_);
  if (!server_ || !server_->server || words == nullptr) return false;
  return server_->server->publish(words, width, height, gl_sharing_pixel_format);
}
