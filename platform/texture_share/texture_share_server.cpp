/*
 * Creates named sources of frames and puts their images into shared memory. create_server fills
 * the entry's fields and announces the entry while no surface exists yet; the first publish makes
 * one. Each publish either rewrites the current surface in place or, through replace_surface,
 * builds another and renames the entry to it. publish and stop do their work under one mutex, so a
 * frame is written before the surface closes or is turned away after it.
 */
#include "platform/texture_share/texture_share_server.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>

#include <fmt/format.h>

#include "core/log/logger.h"
#include "platform/texture_share/process_name.h"
#include "system/surfaces/pixel_format_bytes.h"
#include "system/surfaces/shared_surface.h"

namespace kavo::platform::texture_share {
namespace {

// Four 32-bit draws, each padded to eight hex digits, give 32 characters every time: a draw of 255
// adds "000000ff", not "ff".
std::string new_server_id() {
  std::random_device random;
  std::string id;
  for (int word = 0; word < 4; ++word) id += fmt::format("{:08x}", static_cast<uint32_t>(random()));
  return id;
}

// Wall-clock nanoseconds, strictly rising within the process: servers made one after the other by one
// process list in that order even when the clock's step is coarse.
uint64_t creation_stamp() {
  static std::atomic<uint64_t> last{0};
  const auto now = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  uint64_t seen = last.load();
  uint64_t stamp = 0;
  // A failed exchange reloads `seen`, so the stamp is worked out again from the value another
  // thread stored. With `now` and `last` both 100 the stamp is 101, and a second caller that also
  // read 100 gets 102.
  do {
    stamp = now > seen ? now : seen + 1;
  } while (!last.compare_exchange_weak(seen, stamp));
  return stamp;
}

}  // namespace

std::unique_ptr<server> create_server(std::string_view name, std::string* failure) {
  auto log = kavo::core::log();
  const auto refuse = [&](const std::string& why) -> std::unique_ptr<server> {
    if (failure != nullptr) *failure = why;
    else log->error("texture_share::create_server '{}': {}", name, why);
    return nullptr;
  };
  if (!is_valid_entry_text(name)) {
    log->error("texture_share::create_server: refused name '{}' (1-{} bytes of UTF-8 without control characters)",
               name.substr(0, max_entry_text_bytes), max_entry_text_bytes);
    if (failure != nullptr) *failure = "the name is refused";
    return nullptr;
  }
  // The constructor is private and open to this function as a friend, which std::make_unique is
  // not.
  std::unique_ptr<server> made(new server);
  made->directory_ = open_server_directory(true);
  if (!made->directory_.fd.valid())
    return refuse(fmt::format("no usable server directory at '{}'; texture sharing is unavailable",
                              made->directory_.path));
  made->fields_.name = name;
  made->fields_.app_name = process_name();
  made->fields_.uuid = new_server_id();
  made->fields_.pid = getpid();
  made->fields_.created_ns = creation_stamp();
  std::string entry_failure;
  if (!made->entry_.publish(made->directory_.fd.get(), made->fields_, &entry_failure))
    return refuse(fmt::format("the entry could not be written ({}); texture sharing is unavailable", entry_failure));
  log->info("texture_share::create_server: '{}' of '{}' serves in '{}'", name, made->fields_.app_name,
            made->directory_.path);
  return made;
}

server::~server() { stop(); }

bool server::replace_surface(int width, int height, uint32_t format, const void* pixels, size_t bytes) {
  // A failed attempt uses up its number too, so the next try gets a different name.
  const std::string surface_name = fmt::format("{}{}-{}", surface_name_prefix, fields_.uuid, ++surfaces_made_);
  kavo::system::shared_surface* made = kavo::system::create_shared_surface(surface_name.c_str(), width, height, format);
  if (made == nullptr) return false;
  // The first image is in place before any client can learn the surface's name.
  if (!kavo::system::write_shared_surface(made, pixels, bytes)) {
    kavo::system::close_shared_surface(made);
    return false;
  }
  // The new name goes into a copy: if the entry cannot be published, `fields_` and `surface_`
  // still describe the surface in use before.
  entry_fields renamed = fields_;
  renamed.surface = surface_name;
  if (!entry_.publish(directory_.fd.get(), renamed)) {
    kavo::system::close_shared_surface(made);
    return false;
  }
  // Clients reading the old surface keep their descriptor until they follow the entry to the new one.
  kavo::system::close_shared_surface(surface_);
  surface_ = made;
  fields_ = std::move(renamed);
  return true;
}

bool server::publish(const void* pixels, int width, int height, uint32_t system_pixel_format) {
  auto log = kavo::core::log();
  const int32_t pixel_bytes = kavo::system::texture_pixelformat_bytesize(system_pixel_format);
  if (pixels == nullptr || width <= 0 || height <= 0 || pixel_bytes == 0) {
    log->error("texture_share::server::publish '{}': no frame of {}x{}, format {}", fields_.name, width, height,
               system_pixel_format);
    return false;
  }
  // Widened before multiplying, as the product can pass the range of int: 30000 x 30000 x 4 is
  // 3,600,000,000 bytes.
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(pixel_bytes);
  std::lock_guard lock(mutex_);
  // Tested under the lock: a publish that waited behind stop() would otherwise make a surface that
  // no later stop() closes, since that returns at once.
  if (stopped_) return false;
  // An unchanged size and format keeps the surface and its name, so the entry needs no rewrite.
  if (surface_ != nullptr && surface_->width == width && surface_->height == height &&
      surface_->pixel_format == system_pixel_format) {
    return kavo::system::write_shared_surface(surface_, pixels, bytes);
  }
  if (!replace_surface(width, height, system_pixel_format, pixels, bytes)) {
    log->error("texture_share::server::publish '{}': no surface for {}x{}, format {}", fields_.name, width, height,
               system_pixel_format);
    return false;
  }
  return true;
}

void server::stop() {
  std::lock_guard lock(mutex_);
  if (stopped_) return;
  stopped_ = true;
  // The entry goes before the surface, so that the directory does not go on naming a surface
  // already closed.
  entry_.remove();
  kavo::system::close_shared_surface(surface_);
  surface_ = nullptr;
  kavo::core::log()->info("texture_share::server::stop: '{}' stopped", fields_.name);
}

}  // namespace kavo::platform::texture_share
