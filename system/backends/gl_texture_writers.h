#pragma once
// Visibility of texture writes between contexts. A change made on context A is visible on context B
// once A's work has completed and B binds the texture again; drivers that run contexts in parallel do
// not order them otherwise (llvmpipe happens to). So every write records its sync point in the texture
// (the command buffer it was encoded into, or a fence of its own outside every buffer), and a reader on
// another context waits for that point on the GPU (glWaitSync) before its first use.
//
// The check: a read on another context of a texture whose writer was neither waited for nor seen done
// is logged as an error and reported to the violation handler (tests fail on it). It is on in debug
// builds, with KAVO_GL_VISIBILITY_CHECK=1, or when switched on.
#include <functional>
#include <memory>

#include "core/fbstring.h"

namespace kavo::system {

struct gl_command_buffer;
struct gpu_sync_point;
struct texture_data;

// Writer's thread, after encoding a write: `buffer` when the caller encoded into a known buffer,
// otherwise the calling context's open buffer, otherwise a fence placed and flushed now.
void note_texture_write(texture_data* slot, gl_command_buffer* buffer = nullptr);
// Reader's thread, before the first use on its context: a server-side wait for the last writer on
// another context. A writer still encoding is waited for until it commits, within a bound; false (with
// a logged error) when it did not.
bool wait_for_texture_writer(texture_data* slot);
// The debug check (a no-op while off); true when the read is safe.
bool check_texture_visible(const texture_data* slot, const char* where);

// Writer's thread: the sync point that covers the work issued so far on the calling context (`buffer`
// or the context's open buffer, else a fence placed and flushed now); null without a context.
std::shared_ptr<gpu_sync_point> sync_point_for_work_so_far(gl_command_buffer* buffer = nullptr);
// Any thread with a context: the work up to the point is done (never waits).
bool sync_point_reached(gpu_sync_point& point);

// Writer's thread: fences of writes outside command buffers that have signalled are deleted. Runs at
// every commit; `wait` first waits (bounded) for all of them, as a writer does before handing its work on.
void sweep_loose_fences(bool wait = false);

void set_texture_visibility_check(bool on);
bool texture_visibility_check_enabled();
// Called with the check's message on the reading thread; empty: only the log line.
void set_texture_visibility_violation_handler(std::function<void(const fbstring&)> handler);
std::function<void(const fbstring&)> texture_visibility_violation_handler();

}  // namespace kavo::system
