/*
 * Lends GL buffers by exact size and takes them back for reuse. take() hands out a lease that
 * keeps the pool alive; the lease's end puts the name on the free list without a GL call, and
 * later take() or delete_free() calls delete buffers where a context is current.
 */
#include "OFX/src/gl/gl_words_pool.h"

#include <utility>

gl_words_lease::gl_words_lease(gl_words_lease&& other) noexcept
    : pool_(std::move(other.pool_)),
      name_(std::exchange(other.name_, 0)),
      bytes_(std::exchange(other.bytes_, 0)) {}

gl_words_lease& gl_words_lease::operator=(gl_words_lease&& other) noexcept {
  if (this != &other) {
    give_back();
    pool_ = std::move(other.pool_);
    name_ = std::exchange(other.name_, 0);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

gl_words_lease::~gl_words_lease() { give_back(); }

// Clearing the name makes a second call do nothing; a moved-from lease, whose name is 0 too, gives
// nothing back.
void gl_words_lease::give_back() {
  if (name_ != 0 && pool_) pool_->give_back(name_, bytes_);
  name_ = 0;
}

gl_words_lease gl_words_pool::take(size_t bytes) {
  std::vector<GLuint> other_sizes;
  GLuint found = 0;
  {
    std::lock_guard guard(lock_);
    // With free buffers of 100, 200 and 200 bytes, take(200) lends the first 200, keeps the second
    // and deletes the 100.
    for (auto it = free_.begin(); it != free_.end();) {
      if (found == 0 && it->bytes == bytes) {
        found = it->name;
        it = free_.erase(it);
      } else if (it->bytes != bytes) {
        other_sizes.push_back(it->name);
        it = free_.erase(it);
      } else {
        ++it;
      }
    }
    if (found != 0) ++lent_;
  }
  if (!other_sizes.empty()) glDeleteBuffers(static_cast<GLsizei>(other_sizes.size()), other_sizes.data());
  if (found == 0) {
    glCreateBuffers(1, &found);
    if (found == 0) return {};
    // Written by the GPU, read back once by the CPU.
    glNamedBufferStorage(found, static_cast<GLsizeiptr>(bytes), nullptr, 0);
    std::lock_guard guard(lock_);
    ++lent_;
  }
  return gl_words_lease(shared_from_this(), found, bytes);
}

void gl_words_pool::give_back(GLuint name, size_t bytes) {
  std::lock_guard guard(lock_);
  --lent_;
  // A lease's destructor calls this, and an exception leaving a destructor would end the process.
  try {
    free_.push_back({name, bytes});
  } catch (...) {
    // Without room in the list the name is lost to the pool; the group's context frees it at its end.
  }
}

void gl_words_pool::delete_free() {
  std::vector<GLuint> names;
  {
    std::lock_guard guard(lock_);
    for (const entry& e : free_) names.push_back(e.name);
    free_.clear();
  }
  if (!names.empty()) glDeleteBuffers(static_cast<GLsizei>(names.size()), names.data());
}

size_t gl_words_pool::lent() const {
  std::lock_guard guard(lock_);
  return lent_;
}
