#pragma once
// A texture-sharing client: receives the frames of one server (server_listing.h) in this process.
//
// A thread of the client's own polls the server's surface every millisecond: the surface's sequence
// number is 64 bits wide and its writer wakes nobody, so there is nothing to wait on (a futex would need
// a 32-bit word and a wake of the writer's own). Each new number is read as a whole image, checked
// untorn, kept as the latest frame, and announced to the handler, so the handler runs at least once for
// every frame the thread keeps up with. The thread also follows the server's entry: a frame of another
// size or format arrives in a new surface that the rewritten entry names. Surfaces are read through
// their descriptors (system/surfaces/shared_surface_reader.h), so a server that shrinks or removes one
// mid-read costs a frame, never the process.
//
// Failures are results: an invalid client, a missing frame. Nothing here throws.
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/texture_share/server_directory.h"
#include "platform/texture_share/server_listing.h"

namespace kavo::system {
struct shared_surface_reader;
}

namespace kavo::platform::texture_share {

struct frame_image {
  std::vector<uint8_t> bytes;  // rows of width x bytes per pixel without padding, top row first
  int32_t width = 0;
  int32_t height = 0;
  uint32_t pixel_format = 0;  // system pixel format (system/gpu/resource_id.h)
  uint64_t sequence = 0;      // the surface's number for this image
};

class client {
 public:
  // Called on the client's thread, after each new frame; it may call new_frame_image and
  // has_new_frame, and stop (which then only asks the thread to end).
  using new_frame_handler = std::function<void(client&)>;

  // Never null. Valid when the server's entry is live and its surface, if it has one yet, is a
  // surface this process can read; the thread runs only for a valid client.
  static std::unique_ptr<client> create(std::shared_ptr<const server_description> server, new_frame_handler handler);
  ~client();  // stops
  client(const client&) = delete;
  client& operator=(const client&) = delete;

  bool valid() const { return valid_; }
  // Takes the frame that arrived since the last take: its bytes are swapped into `out` (whose buffer the
  // client keeps for a later frame, so a stream of one size allocates nothing). False when there is none.
  bool new_frame_image(frame_image& out);
  bool has_new_frame() const;
  // Ends the thread promptly (within a poll) and waits for it, unless called from the handler.
  void stop();

  // Frames whose image was read whole, over the client's life.
  uint64_t frames_received() const { return frames_received_.load(); }

 private:
  client() = default;
  void run();
  void poll_once();
  void follow_entry();
  bool open_surface(const std::string& surface_name);
  void read_frame();
  void lose_surface();

  std::shared_ptr<const server_description> server_;
  new_frame_handler handler_;
  bool valid_ = false;
  std::atomic<uint64_t> frames_received_{0};

  // The thread's own, untouched by others while it runs.
  struct watch_state {
    server_directory directory;
    std::string surface_name;
    kavo::system::shared_surface_reader* reader = nullptr;
    dev_t entry_device = 0;
    ino_t entry_inode = 0;
    bool server_gone = false;
    uint64_t last_sequence = 0;
    frame_image scratch;
  } watch_;

  // The latest frame, handed between the thread and takers.
  struct latest_frame {
    mutable std::mutex mutex;
    frame_image image;
    bool fresh = false;
  } latest_;

  // The thread's run and end.
  struct thread_control {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
  } control_;
};

}  // namespace kavo::platform::texture_share
