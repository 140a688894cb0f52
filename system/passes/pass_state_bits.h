#pragma once
// Pipeline-key state bits computed from a pass record alone (the destination's format is looked up
// in its texture slot), and a small helper of the key code.
#include <cstdint>

#include "system/passes/geometry_pass_desc.h"
#include "system/passes/render_pass_desc.h"

namespace kavo::system {

// render_pass_bits(desc, format) with the destination's pixel format (0 for a dead destination).
uint64_t render_pass_bits(const render_pass_desc& desc);

// Bits needed to hold n: 1 for 0, else ceil(log2(n + 1)).
unsigned bitsNeeded(unsigned n);

}  // namespace kavo::system
