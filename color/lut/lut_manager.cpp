/*
 * Keeps a list of LUTs that is filled from a folder by several threads and handed out by index. A
 * folder load empties the list, collects the paths, lets the workers append through load(), and
 * sorts once they have all finished. One mutex keeps folder loads apart; the other guards the list
 * and is held only briefly, so parsing runs in parallel.
 */
#include "color/lut/lut_manager.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <utility>

#include "core/fs/dir_listing.h"
#include "core/fs/file_status.h"
#include "core/log/logger.h"
#include "core/strings/string_utils.h"
#include "core/threads/thread_name.h"

namespace kavo::color {
namespace {

bool is_cube_file(const fbstring& path) {
  static const fbstring extension = ".cube";
  const fbstring lower = core::string_utils::to_lower(path);
  return lower.size() >= extension.size() &&
         lower.compare(lower.size() - extension.size(), extension.size(), extension) == 0;
}

}  // namespace

lut_manager& lut_manager::instance() {
  static lut_manager manager;
  return manager;
}

lut_manager::~lut_manager() {
  std::lock_guard lock(m_list_mutex);
  m_luts.clear();
}

uint32_t lut_manager::load(fbstring path, bool use_cache) {
  auto loaded = std::make_shared<lut>();
  // Parsing happens before the lock is taken, so parallel loads wait for each other only to
  // append.
  loaded->load_slow(path, use_cache);
  std::lock_guard lock(m_list_mutex);
  m_luts.push_back(std::move(loaded));
  // Counted under the lock: parallel loads append at the same time.
  return static_cast<uint32_t>(m_luts.size());
}

void lut_manager::load_files(const fbvector<fbstring>& paths) {
  if (paths.empty()) return;
  // A folder of hundreds of LUTs must not start hundreds of threads, each holding a lattice being parsed.
  const size_t hardware = std::max(1u, std::thread::hardware_concurrency());
  const size_t count = std::min(hardware, paths.size());
  std::atomic<size_t> next{0};
  auto work = [this, &paths, &next] {
    // The atomic increment gives each index to exactly one worker, and a worker that finishes a
    // small file early simply takes the next.
    for (size_t i = next++; i < paths.size(); i = next++) {
      try {
        // An exception that left a thread's function would end the process, so it is caught for
        // each file and the others still load.
        load(paths[i], true);
      } catch (const std::exception& e) {
        core::log()->error("lut_manager::load_all: exception {} ({})", e.what(), paths[i]);
      }
    }
  };
  fbvector<std::thread> threads;
  threads.reserve(count);
  try {
    for (size_t i = 0; i < count; ++i)
      threads.emplace_back([&work] {
        core::utils::set_thread_name("lut_manager::loader");
        work();
      });
  } catch (const std::exception& e) {
    // No thread could be started: the files that are left load on this thread.
    core::log()->error("lut_manager::load_all: cannot start a loading thread: {}", e.what());
  }
  if (threads.empty()) work();
  // The workers hold references to this function's locals, so it must not return before they have
  // ended.
  for (auto& thread : threads) thread.join();
}

void lut_manager::load_all(const fbstring& dir) {
  std::lock_guard load_lock(m_load_mutex);
  if (!fs::is_directory(dir)) return;
  if (dir == m_directory && m_loaded) return;
  {
    // This lock is released before load_files, because load() takes the same non-recursive mutex
    // on the workers and the join would never return.
    std::lock_guard lock(m_list_mutex);
    m_luts.clear();
    m_loaded = false;
    m_directory.clear();
  }
  m_directory = dir;

  fbvector<fbstring> paths;
  try {
    fs::enum_dir(
        dir,
        [&paths](const fbstring& entry) {
          if (fs::is_regular_file(entry) && is_cube_file(entry)) paths.push_back(entry);
        },
        false);
  } catch (const std::exception& e) {
    core::log()->error("copy directory error: {}", e.what());
    // With the folder forgotten, a later call for it tries again.
    m_directory.clear();
    return;
  }

  load_files(paths);
  {
    // The workers append in the order they finish, so sorting is what makes an index mean the same
    // LUT after each load of an unchanged folder.
    std::lock_guard lock(m_list_mutex);
    std::sort(m_luts.begin(), m_luts.end(),
              [](const std::shared_ptr<lut>& a, const std::shared_ptr<lut>& b) { return a->get_path() < b->get_path(); });
  }
  m_loaded = true;
}

bool lut_manager::set_active(int index) {
  std::lock_guard lock(m_list_mutex);
  if (index == m_active) return true;
  // The cast turns a negative index into a huge one, so -2 becomes 4294967294 and fails this
  // single test.
  if (static_cast<unsigned>(index) < m_luts.size()) {
    m_active = index;
    return true;
  }
  return false;
}

void lut_manager::clear() {
  std::lock_guard lock(m_list_mutex);
  m_luts.clear();
  m_loaded = false;
  m_directory.clear();
}

// The shared pointer keeps the LUT alive for its holder even after the list is emptied. An index
// outside the list, such as the initial active index -1, gives an empty pointer.
std::shared_ptr<lut> lut_manager::get_lut(int index) {
  if (!m_loaded) load_all("");
  if (static_cast<unsigned>(index) < m_luts.size()) return m_luts[static_cast<unsigned>(index)];
  return {};
}

}  // namespace kavo::color
