#pragma once
// The keys under which the shared caches keep programs: everything that makes a program what it is,
// including the address of its description. Descriptions are static, so one program gives one key,
// and two descriptions with equal contents stay two programs.
#include "core/fbstring.h"
#include "system/shaders/shader_desc.h"

namespace kavo::system {

inline constexpr const char* shader_backend_name = "gl";

fbstring make_shader_cache_key(const shader_desc& request);
fbstring make_compute_cache_key(const compute_desc& request);

}  // namespace kavo::system
