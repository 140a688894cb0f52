/*
 * Keeps a list of the available texture-sharing servers fresh from a background thread while other
 * threads read it by index. Each pass copies the known descriptions, asks the platform for a
 * listing and swaps the result in. Two mutexes divide the work: one guards the list, the other the
 * thread's sleep and its end.
 */
#include "KavoDisplayCommon/texture_share/texture_share_finder.h"

#include <exception>
#include <vector>

#include "core/log/logger.h"
#include "core/threads/thread_name.h"

namespace kd {

TextureShareFinder::~TextureShareFinder() { release(); }

bool TextureShareFinder::init() {
  // Assigning over a joinable std::thread would end the program; after release the thread is no
  // longer joinable, so init can start a new one.
  if (m_thread.joinable()) return true;
  running.store(true);
  m_thread = std::thread([this] { run(); });
  return true;
}

void TextureShareFinder::release() {
  {
    std::lock_guard lock(wake.mutex);
    running.store(false);
  }
  wake.cv.notify_all();
  if (m_thread.joinable()) m_thread.join();
  m_thread = std::thread();
  // Cleared only after the join, so a last poll cannot fill the list again.
  std::lock_guard lock(servers_mutex);
  servers.clear();
}

size_t TextureShareFinder::get_server_count() const {
  std::lock_guard lock(servers_mutex);
  return servers.size();
}

kavo::fbstring TextureShareFinder::get_server_name(unsigned i) const {
  std::lock_guard lock(servers_mutex);
  // The list may have shrunk since the caller asked for the count, so the index is checked under
  // this lock.
  if (i >= servers.size()) return {};
  return servers[i].name + " (" + servers[i].app_name + ")";
}

TextureShareDesc TextureShareFinder::get_server_desc(unsigned i) const {
  std::lock_guard lock(servers_mutex);
  return i < servers.size() ? servers[i].desc : nullptr;
}

void TextureShareFinder::poll() {
  kavo::fbvector<TextureShareServerInfo> listed;
  try {
    // The last poll's servers are looked at by name too, so one that rewrites its entry meanwhile stays.
    std::vector<TextureShareDesc> known;
    {
      std::lock_guard lock(servers_mutex);
      for (const auto& info : servers) known.push_back(info.desc);
    }
    // Runs without servers_mutex, so readers are not held up by a slow listing.
    for (auto& description : kavo::platform::texture_share::list_servers(known)) {
      TextureShareServerInfo info;
      info.name = description->name;
      info.app_name = description->app_name;
      info.uuid = description->uuid;
      // Moved last, because the lines above still read through it.
      info.desc = std::move(description);
      listed.push_back(std::move(info));
    }
  } catch (const std::exception& e) {
    // An allocation that failed mid-listing: this poll shows no servers, the next tries again.
    kavo::core::log()->error("TextureShareFinder::run: listing failed: {}", e.what());
    listed.clear();
  }
  std::lock_guard lock(servers_mutex);
  servers.swap(listed);
}

void TextureShareFinder::run() {
  kavo::core::utils::set_thread_name("TextureShareFinder::worker");
  std::unique_lock lock(wake.mutex);
  while (running.load()) {
    // Let go during the poll so that release can clear `running` meanwhile; the predicate then
    // ends the wait before it sleeps.
    lock.unlock();
    poll();
    lock.lock();
    wake.cv.wait_for(lock, poll_period, [this] { return !running.load(); });
  }
}

}  // namespace kd
