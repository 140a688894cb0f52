/*
 * Follows one server from a polling thread and keeps its newest frame for the caller. create
 * checks the entry and opens the surface before the thread starts; from then on the thread works
 * on watch_ without a lock. Each poll first compares the entry file's identity to notice a changed
 * surface or a vanished server, then reads a frame if the sequence has moved. Finished frames pass
 * to other threads through latest_ under its mutex, and control_ carries the request to stop.
 */
#include "platform/texture_share/texture_share_client.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <exception>
#include <new>

#include "core/log/log_text.h"
#include "core/log/logger.h"
#include "core/threads/thread_name.h"
#include "platform/texture_share/entry_file.h"
#include "system/surfaces/shared_surface_reader.h"

namespace kavo::platform::texture_share {
namespace {

// Half the shortest frame period any source would use, well above the cost of two small system calls.
constexpr auto poll_period = std::chrono::milliseconds(1);
// A writer holds a surface for the time of one copy; a few quick retries usually land in the gap, and
// the next poll tries again anyway.
constexpr int read_attempts = 4;

}  // namespace

// Failure still returns an object, not null: valid_ stays unset and no thread runs.
std::unique_ptr<client> client::create(std::shared_ptr<const server_description> server, new_frame_handler handler) {
  auto log = kavo::core::log();
  std::unique_ptr<client> made(new client);
  made->server_ = std::move(server);
  made->handler_ = std::move(handler);
  const server_description* described = made->server_.get();
  if (described == nullptr) {
    log->error("texture_share::client::create: no server description");
    return made;
  }
  watch_state& watch = made->watch_;
  watch.directory = open_server_directory_at(described->directory);
  if (!watch.directory.fd.valid()) {
    log->error("texture_share::client::create '{}': the server directory '{}' is not usable", described->name,
               described->directory);
    return made;
  }
  const entry_reading reading = read_entry(watch.directory.fd.get(), described->entry_file);
  // A live lock alone isn't enough: the id inside must also be the one that was listed.
  if (reading.status != entry_status::live || reading.fields.uuid != described->uuid) {
    log->error("texture_share::client::create '{}': the server is gone ({})", described->name,
               reading.status == entry_status::refused ? reading.refusal : "no live entry");
    return made;
  }
  watch.entry_device = reading.device;
  watch.entry_inode = reading.inode;
  // An empty surface name is no failure. The server has no frame yet, and follow_entry opens the
  // surface once a rewritten entry names one.
  if (!reading.fields.surface.empty() && !made->open_surface(reading.fields.surface)) {
    log->error("texture_share::client::create '{}': its surface '{}' cannot be read", described->name,
               reading.fields.surface);
    return made;
  }
  made->valid_ = true;
  // The thread starts last, as it uses watch_ unlocked from its first poll. It holds a raw
  // pointer, so the object must outlive it; the destructor joins it.
  made->control_.thread = std::thread([raw = made.get()] { raw->run(); });
  return made;
}

// The thread must have ended before the reader is closed, because it uses the reader without a
// lock.
client::~client() {
  stop();
  if (control_.thread.joinable()) control_.thread.join();
  kavo::system::close_shared_surface_reader(watch_.reader);
}

// The mutex is released before the join, since run needs it to see the flag and leave. Called from
// the frame handler, this only sets the flag: a thread can't join itself, and the loop ends after
// the handler returns.
void client::stop() {
  {
    std::lock_guard lock(control_.mutex);
    control_.stopping = true;
  }
  control_.wake.notify_all();
  if (control_.thread.joinable() && control_.thread.get_id() != std::this_thread::get_id()) control_.thread.join();
}

// Swapping hands over the pixels without a copy and leaves the caller's old buffer to be reused
// for a later frame. Without a fresh frame `out` is untouched; frames not fetched in time are
// replaced by newer ones.
bool client::new_frame_image(frame_image& out) {
  std::lock_guard lock(latest_.mutex);
  if (!latest_.fresh) return false;
  out.bytes.swap(latest_.image.bytes);
  out.width = latest_.image.width;
  out.height = latest_.image.height;
  out.pixel_format = latest_.image.pixel_format;
  out.sequence = latest_.image.sequence;
  latest_.fresh = false;
  return true;
}

// Only a hint when several threads fetch frames: another may take this one before the caller does.
bool client::has_new_frame() const {
  std::lock_guard lock(latest_.mutex);
  return latest_.fresh;
}

void client::run() {
  kavo::core::utils::set_thread_name("texture_share::client");
  std::unique_lock lock(control_.mutex);
  while (!control_.stopping) {
    // Polling runs unlocked so that stop, even from within the handler, can take the mutex.
    lock.unlock();
    poll_once();
    lock.lock();
    // The predicate is tested before waiting, so a stop requested during the poll ends the loop
    // without another pause.
    control_.wake.wait_for(lock, poll_period, [this] { return control_.stopping; });
  }
}

void client::poll_once() {
  follow_entry();
  if (watch_.reader != nullptr) read_frame();
}

// The old reader is closed even if the new surface can't be opened; the reader is then null and
// poll_once reads no frames.
bool client::open_surface(const std::string& surface_name) {
  kavo::system::close_shared_surface_reader(watch_.reader);
  watch_.reader = kavo::system::open_shared_surface_reader(surface_name.c_str());
  watch_.surface_name = surface_name;
  // A new surface starts its own count.
  watch_.last_sequence = 0;
  // Without that reset, a new surface standing at 6 when the old one had also reached 6 would look
  // already read. Zero can't clash, as read_frame skips it anyway.
  return watch_.reader != nullptr;
}

void client::follow_entry() {
  // Final for this client: a server that returns later needs a new one.
  if (watch_.server_gone) return;
  const int dir_fd = watch_.directory.fd.get();
  struct stat now {};
  const bool present = fstatat(dir_fd, server_->entry_file.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
  // The usual poll ends here after one fstatat. A rewrite is a new file made while the old one is
  // still held open, so its inode differs from that of the entry it replaces.
  if (present && now.st_dev == watch_.entry_device && now.st_ino == watch_.entry_inode) return;
  const entry_reading reading = present ? read_entry(dir_fd, server_->entry_file) : entry_reading{};
  if (reading.status == entry_status::refused) {
    // Not ours to act on: keep the surface we have until the entry changes again.
    watch_.entry_device = reading.device;
    watch_.entry_inode = reading.inode;
    return;
  }
  if (reading.status != entry_status::live || reading.fields.uuid != server_->uuid) {
    kavo::core::log()->info("texture_share::client: the server '{}' is gone", kavo::core::log_text(server_->name));
    watch_.server_gone = true;
    kavo::system::close_shared_surface_reader(watch_.reader);
    watch_.reader = nullptr;
    return;
  }
  // The identity is that of the file actually read, not of the earlier fstatat: if the entry was
  // replaced in between, the newer file is the one remembered.
  watch_.entry_device = reading.device;
  watch_.entry_inode = reading.inode;
  // An entry rewritten with the same surface keeps its reader and last_sequence, so a frame
  // already delivered isn't delivered again.
  if (reading.fields.surface.empty() || reading.fields.surface == watch_.surface_name) return;
  if (!open_surface(reading.fields.surface))
    kavo::core::log()->error("texture_share::client '{}': its new surface '{}' cannot be read",
                             kavo::core::log_text(server_->name), kavo::core::log_text(reading.fields.surface));
}

void client::lose_surface() {
  // Shrunk or gone under us: the entry, read again at the next poll, says what to read next.
  kavo::core::log()->warn("texture_share::client '{}': the surface '{}' shrank or went",
                          kavo::core::log_text(server_->name), kavo::core::log_text(watch_.surface_name));
  kavo::system::close_shared_surface_reader(watch_.reader);
  watch_.reader = nullptr;
  // The cleared name lets follow_entry reopen a surface of the same name, and the zero inode makes
  // its comparison fail so that it reads the entry again.
  watch_.surface_name.clear();
  watch_.entry_inode = 0;
}

void client::read_frame() {
  using kavo::system::surface_read_result;
  uint64_t sequence = 0;
  surface_read_result result = surface_read_result::busy;
  if (!kavo::system::read_shared_surface_reader_sequence(watch_.reader, sequence)) {
    lose_surface();
    return;
  }
  // After frame 8, a count of 8 brings nothing new and 9 is odd and skipped; 10 is read. If the
  // count goes from 8 to 12 between polls, the frame in between is missed.
  if ((sequence & 1u) != 0 || sequence == 0 || sequence == watch_.last_sequence) return;
  // This refers into the reader, so the reader must stay open until the last use of layout below.
  const kavo::system::shared_surface_layout& layout = watch_.reader->layout;
  frame_image& scratch = watch_.scratch;
  try {
    scratch.bytes.resize(layout.pixel_bytes);
  } catch (const std::bad_alloc&) {
    kavo::core::log()->error("texture_share::client '{}': no memory for a frame of {} bytes",
                             kavo::core::log_text(server_->name),
                             layout.pixel_bytes);
    // Marks the frame as handled, or the same failure would be tried and logged again at each
    // poll.
    watch_.last_sequence = sequence;
    return;
  }
  for (int attempt = 0; attempt < read_attempts && result == surface_read_result::busy; ++attempt)
    result = kavo::system::read_shared_surface_image(watch_.reader, scratch.bytes.data(), scratch.bytes.size(), sequence);
  if (result == surface_read_result::lost) {
    lose_surface();
    return;
  }
  // Still busy after four attempts: last_sequence stays as it was, so the next poll tries this
  // surface again.
  if (result != surface_read_result::copied) return;
  watch_.last_sequence = sequence;
  {
    std::lock_guard lock(latest_.mutex);
    // The pixels were copied into scratch without the lock; the mutex covers just the swap and a
    // few fields, so a caller fetching a frame hardly waits. Scratch gets the older buffer back
    // and resizes it for the next frame.
    latest_.image.bytes.swap(scratch.bytes);
    latest_.image.width = layout.width;
    latest_.image.height = layout.height;
    latest_.image.pixel_format = layout.pixel_format;
    latest_.image.sequence = sequence;
    latest_.fresh = true;
  }
  frames_received_.fetch_add(1);
  if (!handler_) return;
  // The handler runs on the polling thread with no mutex held, so it may call new_frame_image, but
  // no polling happens until it returns. An exception leaving the thread's function would end the
  // whole process, hence both catches.
  try {
    handler_(*this);
  } catch (const std::exception& e) {
    kavo::core::log()->error("texture_share::client '{}': the frame handler threw: {}",
                             kavo::core::log_text(server_->name), e.what());
  } catch (...) {
    kavo::core::log()->error("texture_share::client '{}': the frame handler threw",
                             kavo::core::log_text(server_->name));
  }
}

}  // namespace kavo::platform::texture_share
