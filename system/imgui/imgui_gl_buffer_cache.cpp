/*
 * Keeps GL buffers that are not in use and lends them out by size, so that a later request can
 * reuse one. dequeue hands over a waiting buffer or creates one, the caller holds it until
 * give_back, and close frees those waiting and makes later returns free theirs at once. The mutex
 * guards the list and the counters; buffers are created and released outside it, and free_buffer
 * takes it itself, so it must not be called with the lock held.
 */
#include "system/imgui/imgui_gl_buffer_cache.h"

#include <algorithm>
#include <bit>

#include "core/log/logger.h"
#include "system/backends/gl_buffers.h"

namespace kavo::ui {
namespace {

constexpr size_t minimum_bytes = 4096;

}  // namespace

buffer_cache::buffer_cache(clock_function clock) : clock_(std::move(clock)) {}

buffer_cache::~buffer_cache() { close(); }

void buffer_cache::free_buffer(cached_buffer& buffer) {
  kavo::system::release_gfx_buffer_backend(&buffer.gl);
  std::lock_guard lock(mutex_);
  ++freed_;
}

bool buffer_cache::dequeue(size_t length, cached_buffer& out) {
  out = {};
  const double now = clock_();
  std::vector<cached_buffer> purged;
  {
    std::lock_guard lock(mutex_);
    if (!purge_started_) {
      last_purge_ = now;  // the first request starts the purge clock
      purge_started_ = true;
    }
    // Drops buffers not lent since the previous purge. With that purge at 10.0 and now at 11.2,
    // one lent at 9.8 goes and one lent at 10.4 stays.
    if (now - last_purge_ > 1.0) {
      auto stale = std::stable_partition(buffers_.begin(), buffers_.end(),
                                         [&](const cached_buffer& b) { return b.last_reuse > last_purge_; });
      purged.assign(std::make_move_iterator(stale), std::make_move_iterator(buffers_.end()));
      buffers_.erase(stale, buffers_.end());
      last_purge_ = now;
    }
    auto best = buffers_.end();
    for (auto it = buffers_.begin(); it != buffers_.end(); ++it) {
      // Among the buffers large enough, the one lent longest ago wins, not the closest fit.
      if (it->gl.size >= length && (best == buffers_.end() || it->last_reuse < best->last_reuse)) best = it;
    }
    if (best != buffers_.end()) {
      out = *best;
      buffers_.erase(best);
      out.last_reuse = now;
    }
  }
  for (cached_buffer& b : purged) free_buffer(b);
  if (out.gl.native != 0) return true;

  // A quarter more, rounded up to a power of two: a UI whose vertex count moves from frame to frame
  // (plots, text cursors) keeps fitting the buffers it has.
  const size_t size = std::bit_ceil(std::max(length + length / 4, minimum_bytes));
  // A request for 20000 bytes becomes 25000 and then 32768; one for 100 gets the minimum of 4096.
  kavo::system::gfx_buffer_backend_create_state state;
  if (!kavo::system::create_gfx_buffer_backend(&state, kavo::system::gfx_buffer_desc{size, 1})) return false;
  out = {};
  kavo::system::init_gfx_buffer_backend(&out.gl, &state);
  out.gl.size = size;
  out.last_reuse = now;
  std::lock_guard lock(mutex_);
  ++created_;
  return true;
}

void buffer_cache::give_back(std::initializer_list<cached_buffer> buffers) {
  {
    std::lock_guard lock(mutex_);
    if (!closed_) {
      buffers_.insert(buffers_.end(), buffers.begin(), buffers.end());
      return;
    }
  }
  for (cached_buffer b : buffers) free_buffer(b);
}

void buffer_cache::close() {
  std::vector<cached_buffer> all;
  {
    std::lock_guard lock(mutex_);
    // Set under the same lock as the swap, so a concurrent give_back either lands in the list
    // taken here or sees the flag.
    closed_ = true;
    all.swap(buffers_);
  }
  for (cached_buffer& b : all) free_buffer(b);
}

size_t buffer_cache::waiting() const {
  std::lock_guard lock(mutex_);
  return buffers_.size();
}

uint64_t buffer_cache::created() const {
  std::lock_guard lock(mutex_);
  return created_;
}

uint64_t buffer_cache::freed() const {
  std::lock_guard lock(mutex_);
  return freed_;
}

}  // namespace kavo::ui
