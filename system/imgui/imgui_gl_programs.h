#pragma once
// The UI renderer's program manager: one linked GL program per framebuffer description, built on the
// first request and then answered from the cache. A failed build is remembered for a retry delay (1 s)
// so that a broken program costs one build a second, not one a frame; invalidate() starts a new
// generation, after which results and retries of older ones change nothing. Builds run on the
// requesting thread, which has a GL context (programs build only where one is current).
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace kavo::ui {

// What a render target looks like to a program: colour format (the system's pixel format) and sample
// count. Equal descriptions share a program.
struct framebuffer_descriptor {
  uint32_t pixel_format = 0;
  uint32_t sample_count = 1;
  friend bool operator==(const framebuffer_descriptor&, const framebuffer_descriptor&) = default;
};

struct framebuffer_descriptor_hash {
  size_t operator()(const framebuffer_descriptor& d) const {
    return static_cast<size_t>((d.pixel_format & 0x3FFu) << 2 | (d.sample_count & 3u));
  }
};

class program_manager {
 public:
  // Builds the program for a description; 0 on failure (having logged why).
  using build_function = std::function<uint32_t(const framebuffer_descriptor&)>;
  // Seconds on a steady clock.
  using clock_function = std::function<double()>;

  program_manager(build_function build, clock_function clock);
  ~program_manager();  // deletes the cached programs: a GL context must be current
  program_manager(const program_manager&) = delete;
  program_manager& operator=(const program_manager&) = delete;

  // The program, or 0 while none is ready (an invalid description, a build that failed less than the
  // retry delay ago).
  uint32_t request(const framebuffer_descriptor& descriptor);
  // Empties the cache and the pending set and starts a new generation; deletes the cached programs.
  void invalidate();
  // Compiling on a queue of its own is not built here: setting it only logs, once.
  void set_asynchronous(bool on);
  void set_build(build_function build);

  double retry_delay = 1.0;
  uint64_t generation() const;
  uint64_t builds() const;  // builds attempted since construction

 private:
  struct retry {
    framebuffer_descriptor descriptor;
    uint64_t generation = 0;
    double due = 0.0;
  };
  void run_due_retries(double now);  // under the lock

  build_function build_;
  clock_function clock_;
  mutable std::mutex mutex_;  // over the cache, the pending set, the retries and the generation
  std::unordered_map<framebuffer_descriptor, uint32_t, framebuffer_descriptor_hash> cache_;
  std::unordered_map<framebuffer_descriptor, bool, framebuffer_descriptor_hash> requested_;
  std::vector<retry> retries_;
  uint64_t generation_ = 0;
  uint64_t builds_ = 0;
  bool asynchronous_logged_ = false;
};

// The renderer's GLSL 4.50 program (vertex and fragment stage linked); 0 with the compiler's or
// linker's log on failure. `fragment_source` replaces the fragment stage when not null.
uint32_t build_ui_program(const char* fragment_source = nullptr);

}  // namespace kavo::ui
