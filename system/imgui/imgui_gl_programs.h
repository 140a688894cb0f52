#pragma once
// The UI renderer's program manager: the pair of linked GL programs for one framebuffer description,
// built on the first request and then answered from the cache. A failed build is remembered for a
// retry delay (1 s) so that a broken program costs one build a second, not one a frame; invalidate()
// starts a new generation, after which results and retries of older ones change nothing. Builds run on
// the requesting thread, which has a GL context (programs build only where one is current).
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

// The two programs a frame draws with, both with the same vertex stage, both writing colours
// premultiplied by their alpha (the renderer blends one + (1 - source alpha)):
// - atlas: for the font atlas, white with the coverage in alpha. With normalised vertex colours its
//   product never leaves [0, 1], so it clamps nothing and reads only the alpha channel (on llvmpipe the
//   clamp made a busy UI frame 3-9 % slower).
// - image: for every other texture, which may hold values outside [0, 1] (a float image): colours are
//   clamped unless HDR output is on and the target keeps values above 1; alpha always is.
struct ui_programs {
  uint32_t atlas = 0;
  uint32_t image = 0;
  explicit operator bool() const { return atlas != 0 && image != 0; }
};

class program_manager {
 public:
  // Builds the programs for a description; both 0 on failure (having logged why).
  using build_function = std::function<ui_programs(const framebuffer_descriptor&)>;
  // Seconds on a steady clock.
  using clock_function = std::function<double()>;

  program_manager(build_function build, clock_function clock);
  ~program_manager();  // deletes the cached programs: a GL context must be current
  program_manager(const program_manager&) = delete;
  program_manager& operator=(const program_manager&) = delete;

  // The programs, or none while they are not ready (an invalid description, a build that failed less
  // than the retry delay ago).
  ui_programs request(const framebuffer_descriptor& descriptor);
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
  std::unordered_map<framebuffer_descriptor, ui_programs, framebuffer_descriptor_hash> cache_;
  std::unordered_map<framebuffer_descriptor, bool, framebuffer_descriptor_hash> requested_;
  std::vector<retry> retries_;
  uint64_t generation_ = 0;
  uint64_t builds_ = 0;
  bool asynchronous_logged_ = false;
};

// Whether a target of this system pixel format keeps colour values above 1 (the float formats);
// normalised formats clamp what is written to them.
bool target_keeps_values_above_one(uint32_t pixel_format);

// The renderer's GLSL 4.50 programs for a target (vertex and fragment stages linked); none, with the
// compiler's or linker's log, on failure. `image_fragment_source` replaces the image program's
// fragment stage when not null.
ui_programs build_ui_programs(const framebuffer_descriptor& target, const char* image_fragment_source = nullptr);
void delete_ui_programs(const ui_programs& programs);

}  // namespace kavo::ui
