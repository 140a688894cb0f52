#pragma once
// The render system's ten built-in programs: their static descriptions (filled once per process; the
// shader cache keys programs by the description's address) and the names they are requested under.
#include "system/gpu/resource_id.h"
#include "system/shaders/glsl_program_desc.h"

namespace kavo::system {

enum class builtin_program : int {
  lut_3d = 0,
  lut_1d,
  lut_tetra,
  convert,
  downsample,
  lanczos_vert,
  lanczos_horiz,
  gaussian_vert,
  gaussian_horiz,
  geometry,
};
inline constexpr int builtin_program_count = 10;

const glsl_program_desc* builtin_program_desc(builtin_program program);
// The request name ("3D LUT shader", ...), for the cache and the log.
const char* builtin_program_request_name(builtin_program program);

// Requests the program from the shader pool; 0 (logged by the pool) when it does not build.
shader new_builtin_shader(builtin_program program);

}  // namespace kavo::system
