#pragma once
// Render pipelines: a linked GL program of a shader's two stages, made once per (shader, destination
// format, pass state bits) and kept until render_release_backend. The fixed-function state that the
// key names (blend, depth and stencil) is set by each pass itself, because GL keeps it per context and
// not in the program. Only the thread that encodes render passes uses the cache (no lock).
#include <cstddef>
#include <cstdint>

#include "core/fbstring.h"

namespace kavo::system {

struct shader_data;

struct PipelineKey {
  uint32_t shader = 0;
  uint64_t pixel_format = 0;  // GL internal format of the destination
  uint64_t bits = 0;          // render_pass_bits
  friend bool operator==(const PipelineKey&, const PipelineKey&) = default;
};

struct PipelineKeyHash {
  size_t operator()(const PipelineKey& key) const {
    return static_cast<size_t>(static_cast<uint64_t>(key.shader) ^ ((key.pixel_format & 0xFFFFFFFFu) << 1) ^
                               ((key.bits & 0xFFFFFFFFu) << 2));
  }
};

struct gl_pipeline_info {
  uint32_t program = 0;  // linked GL program
  uint64_t bits = 0;     // the state bits it was made for
};

// The pipeline for `key`, linked on a miss; null when linking failed. A key that failed is remembered:
// its error is logged once, and later passes with it draw nothing without linking again.
const gl_pipeline_info* find_or_build_pipeline(const PipelineKey& key, const shader_data& shader, const char* pass_name);

// Deletes every pipeline and forgets the failed keys (render-system release, with a context current).
void release_pipelines_backend();

struct gl_pipeline_cache_stats {
  uint32_t pipelines = 0;  // cached now
  uint32_t builds = 0;     // links attempted since start
};
gl_pipeline_cache_stats gl_pipeline_cache_statistics();

}  // namespace kavo::system
