#pragma once
// What the OpenGL path keeps per share group of the host (GL objects are shared within one group, so
// every host context of a group uses the same program, sampler and buffers): keyed by the group itself,
// never by a host buffer or texture name, which hosts reuse and pool.
//
// A group is recognised by a probe: a small buffer with a label unique to this load of the plug-in. A
// context that sees the buffer under that label shares its objects; a reused context handle of another
// group does not, so the handle is only a hint.
#include <epoxy/gl.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "OFX/src/gl/gl_completion_thread.h"
#include "OFX/src/gl/gl_sharing_output.h"
#include "OFX/src/gl/gl_words_pool.h"

struct gl_share_group {
  uint64_t id = 0;
  GLuint probe = 0;
  std::string label;
  std::set<void*> host_contexts;  // host contexts seen rendering in the group (hints, see above)
  GLuint program = 0;             // CompactKernel; 0 until it builds
  GLuint sampler = 0;
  std::shared_ptr<gl_words_pool> words = std::make_shared<gl_words_pool>();
  std::unique_ptr<gl_completion_thread> completion;  // null: renders wait for their own fences
  std::shared_ptr<gl_sharing_output> sharing;        // held from the first render that shares
};

// A new group for the context current on this thread: its probe labelled `label`; null when GL made no
// buffer.
std::unique_ptr<gl_share_group> make_share_group(uint64_t id, std::string label);
// The current context shares the group's objects.
bool group_is_current(const gl_share_group& group);
// Deletes the group's GL objects; a context of the group must be current and nothing may be in flight.
void delete_group_objects(gl_share_group& group);
