#pragma once
// CompactKernel: the GLSL 4.50 compute program that packs an RGBA float texture into the frame link's
// 10-bit words (BGRA_2_10_10_10: blue in bits 0-9, green 10-19, red 20-29, alpha 3 in 30-31), one
// invocation per word, 64x1 invocations per group. Word (x, y) of a w x h frame samples the W x H
// texture's nearest texel: column trunc(float(x * W) / float(w)), the product in 32-bit unsigned
// arithmetic, and row H - trunc(float(y * H) / float(h)) - 1 counted from the texture's row 0 (the
// image's bottom row), so the first word row is the image's top row as the wire format wants. Each
// channel is clamped to 0..1 with NaN as 0 (GLSL leaves the clamp of a NaN undefined) and becomes
// trunc(0.5 + value x 1023). Alpha is not read.
//
// Bindings: the texture on unit 0 (texelFetch, level 0, with a nearest sampler so that a texture whose
// own filter wants mipmaps is still complete), the words in the storage buffer at binding 0, and the
// sizes (w, h, W, H) in the uniform at location 0.
#include <epoxy/gl.h>

#include <string>

inline constexpr GLuint compact_kernel_local_size = 64;
inline constexpr GLint compact_kernel_sizes_location = 0;

// Compiles and links the program in the current context; 0 with the compiler's or linker's words in
// `error` when it fails.
GLuint build_compact_kernel(std::string& error);
