#pragma once
// A texture-sharing server: a named source of frames that clients in other processes of the same user
// find in the server directory (server_listing.h) and read (texture_share_client.h).
//
// The server announces itself with an entry file (name, application name, unique id, surface name, pid,
// creation time) that it keeps locked while it lives; a listing removes the entry of a server that died.
// Frames go into a shared-memory surface (system/surfaces/shared_surface.h), readable by this user
// only, whose sequence number keeps a reader from taking a torn image. A frame of another size or format
// than the last makes a new surface, named in a rewritten entry, and removes the old one. Publishing
// copies the frame; it never waits for a reader.
//
// Thread safety: publish and stop may be called from any threads, also at once.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/texture_share/entry_text.h"
#include "platform/texture_share/published_entry.h"
#include "platform/texture_share/server_directory.h"

namespace kavo::system {
struct shared_surface;
}

namespace kavo::platform::texture_share {

class server {
 public:
  ~server();  // stops
  server(const server&) = delete;
  server& operator=(const server&) = delete;

  // One frame from CPU memory: rows of width x bytes per pixel without padding, top row first, in a
  // sized system pixel format (1-39, system/gpu/resource_id.h). False, with a logged line, for a frame
  // that cannot be shared or after stop.
  bool publish(const void* pixels, int width, int height, uint32_t system_pixel_format);
  // Removes the entry and the surface; clients see no more frames. Later calls do nothing.
  void stop();

  const std::string& name() const { return fields_.name; }

 private:
  friend std::unique_ptr<server> create_server(std::string_view name, std::string* failure);
  server() = default;
  bool replace_surface(int width, int height, uint32_t format, const void* pixels, size_t bytes);

  std::mutex mutex_;  // guards everything below
  bool stopped_ = false;
  server_directory directory_;
  entry_fields fields_;
  published_entry entry_;
  kavo::system::shared_surface* surface_ = nullptr;
  uint32_t surfaces_made_ = 0;
};

// A started server named `name` (1-256 bytes of UTF-8 without control characters), announced at once;
// null, with a logged line, when texture sharing is unavailable (no usable server directory) or the
// name is refused. With `failure` the reason goes there instead of the log (a caller that tries again
// and tells the log itself, once).
std::unique_ptr<server> create_server(std::string_view name, std::string* failure = nullptr);

}  // namespace kavo::platform::texture_share
