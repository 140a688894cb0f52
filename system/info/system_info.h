#pragma once
// Processor and memory texts for the About panel and the log. Not synchronised: each function writes a
// process-wide buffer that the next call overwrites.
#include <cstddef>

namespace kavo::system::info {

// The processor's model name; "" when the system does not say.
const char* cpu();
// The physical memory size, as human_size writes it.
const char* memory();

// Writes a byte count for people with "%.02lf %s" (1024.00 B, 1.00 KB, 1.50 MB...); returns what snprintf
// returns.
int human_size(unsigned long long bytes, char* buf, size_t size);

}  // namespace kavo::system::info
