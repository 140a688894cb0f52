#pragma once
// The texture-sharing servers of this user, listed again once a second on a thread of the finder's own,
// for the input panel and the automatic connection. Readers see the list of the last poll whole: each
// poll builds its list apart and swaps it in under `servers_mutex`.
//
// The thread waits between polls on `wake` with a predicate on `running`, and `release` clears
// `running` under the wait's mutex before it notifies: a spurious wake-up waits on, and a release is
// never missed, so it ends the thread at once rather than after the second.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "core/fbstring.h"
#include "platform/texture_share/server_listing.h"

namespace kd {

// A server as the finder lists it; handed to TextureShareReceiver::connect. Holding it keeps the
// description alive whatever later polls do.
using TextureShareDesc = std::shared_ptr<const kavo::platform::texture_share::server_description>;

struct TextureShareServerInfo {
  kavo::fbstring name;
  kavo::fbstring app_name;
  kavo::fbstring uuid;  // kept, not shown
  TextureShareDesc desc;
};

class TextureShareFinder {
 public:
  static constexpr std::chrono::seconds poll_period{1};

  TextureShareFinder() = default;
  ~TextureShareFinder();  // releases
  TextureShareFinder(const TextureShareFinder&) = delete;
  TextureShareFinder& operator=(const TextureShareFinder&) = delete;

  // Starts the polling thread; true. A second call while it runs does nothing.
  bool init();
  // Ends the thread without waiting out its second, then empties the list. Safe without a thread.
  void release();

  size_t get_server_count() const;
  // "<name> (<application name>)"; "" for an index outside the list.
  kavo::fbstring get_server_name(unsigned i) const;
  // Null for an index outside the list.
  TextureShareDesc get_server_desc(unsigned i) const;

  // Set by init before the thread starts (so a release right after init is never lost), cleared by
  // release under `wake.mutex`.
  std::atomic<bool> running{false};

  // Guarded by servers_mutex; in the directory's order (creation order).
  mutable std::mutex servers_mutex;
  kavo::fbvector<TextureShareServerInfo> servers;

  struct wake_state {
    std::mutex mutex;
    std::condition_variable cv;
  } wake;

 private:
  void run();
  void poll();

  std::thread m_thread;  // main thread: made by init, joined by release
};

}  // namespace kd
