#pragma once
// The storage buffers the compaction writes its words into, one per compaction in flight, reused by
// size. Taken on a render thread (the host's context current, which may make or delete buffers) and
// given back from wherever the compaction ends (the completion thread, no GL call), through a lease
// that gives its buffer back on every path.
#include <epoxy/gl.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

class gl_words_pool;

class gl_words_lease {
 public:
  gl_words_lease() = default;
  gl_words_lease(std::shared_ptr<gl_words_pool> pool, GLuint name, size_t bytes)
      : pool_(std::move(pool)), name_(name), bytes_(bytes) {}
  gl_words_lease(gl_words_lease&& other) noexcept;
  gl_words_lease& operator=(gl_words_lease&& other) noexcept;
  gl_words_lease(const gl_words_lease&) = delete;
  gl_words_lease& operator=(const gl_words_lease&) = delete;
  ~gl_words_lease();

  GLuint name() const { return name_; }
  size_t bytes() const { return bytes_; }

 private:
  void give_back();
  std::shared_ptr<gl_words_pool> pool_;
  GLuint name_ = 0;
  size_t bytes_ = 0;
};

class gl_words_pool : public std::enable_shared_from_this<gl_words_pool> {
 public:
  // A buffer of exactly `bytes`; an empty lease when GL made none. Buffers of another size that come
  // back are deleted here, where a context of the group is current.
  gl_words_lease take(size_t bytes);
  void give_back(GLuint name, size_t bytes);
  // Deletes every buffer not lent out; a context of the group must be current.
  void delete_free();
  size_t lent() const;

 private:
  struct entry {
    GLuint name;
    size_t bytes;
  };
  mutable std::mutex lock_;
  std::vector<entry> free_;
  size_t lent_ = 0;
};
