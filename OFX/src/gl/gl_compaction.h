#pragma once
// One compaction between its dispatch and its send: the fence that ends its GPU work, the storage buffer
// its words are in, the publisher's host buffer they go to, and the completion that sends them. Finished
// on the completion thread (or, without one, on the render thread that dispatched it): wait for the
// fence, read the words back, serve them to the sharing output when the render asked, run the
// completion. A failed wait or a GL error skips the send; the buffer goes back to its pool either way
// (the lease), and the completion is dropped unrun, which gives the publisher's frame back.
#include <epoxy/gl.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "OFX/src/gl/gl_sharing_output.h"
#include "OFX/src/gl/gl_words_pool.h"

struct gl_compaction {
  GLsync fence = nullptr;  // deleted by finish_compaction
  gl_words_lease words;
  uint8_t* host_buffer = nullptr;
  int width = 0;
  int height = 0;
  std::shared_ptr<gl_sharing_output> sharing;  // set when the render had texture sharing on
  std::function<void()> completion;
};

// A context of the fence's share group must be current.
void finish_compaction(gl_compaction& job);
