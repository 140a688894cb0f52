#pragma once
// The processor of the OpenGL render path: the host hands the plug-in textures of its current context
// (the OpenFX OpenGL render suite). The pass-through is a texture copy; the compaction is CompactKernel
// (gl/compact_kernel.h) into a storage buffer of its own per compaction in flight, ended by a fence and
// a flush; the plug-in's completion thread of the host's share group waits for the fence, reads the
// words back into the publisher's host buffer, serves them to the sharing output when the render asked,
// and runs the completion. Nothing waits for the GPU on the render thread, except where no context of
// the plug-in's own can be made beside the host's (said once in the log): there the render waits for its
// own fence and finishes its frame itself.
//
// Image arguments are gl_texture_image pointers and the queue argument a gl_render_call (gl/gl_frame.h).
// Everything per share group (gl/gl_share_group.h) is made at its first use; the host's context is
// current in every call but release.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "OFX/src/ProcessorBase.h"
#include "OFX/src/gl/gl_frame.h"

struct gl_share_group;

class GLProcessor final : public ProcessorBase {
 public:
  GLProcessor();
  ~GLProcessor();  // release() unless it ran
  GLProcessor(const GLProcessor&) = delete;
  GLProcessor& operator=(const GLProcessor&) = delete;

  void run_display(void* queue, const float* source, float* destination, int width, int height, char* error,
                   size_t capacity) override;
  void run_compact(void* queue, const frame_view& input, uint8_t* output, int small_width, int small_height,
                   int bytes_per_pixel, char* error, size_t capacity, std::function<void()> completion) override;
  void copy_in_out(void* queue, const float* source, float* destination, int width, int height) override;

  // The pass-through: glCopyImageSubData of the source texture into the output texture. No program takes
  // part, so it runs whether the kernel builds or not. False with the reason in `error`.
  bool copy_frame(const gl_texture_image& source, const gl_texture_image& output, char* error, size_t capacity);

  // kOfxActionOpenGLContextAttached and ...Detached, the host's context current. A group's objects go
  // with the detach of the last host context seen rendering in it.
  void context_attached();
  void context_detached();

  // Unload: each group's compactions are finished and its objects freed by its completion thread's
  // context (groups without one have no context here to free them with, and say so).
  void release();

 private:
  // Under lock_: the current context's group, made when none matches; null with the reason in `error`.
  std::shared_ptr<gl_share_group> group_for_current_context(char* error, size_t capacity);

  std::mutex lock_;  // over the groups, and the GL objects of each group made on render threads
  std::vector<std::shared_ptr<gl_share_group>> groups_;
  uint64_t next_group_ = 1;
  std::string label_prefix_;  // unique to this processor, so a probe of an earlier load never matches
  bool released_ = false;
};
