#pragma once
// GPU texts for the log and the About panel. A GL process draws with one renderer (the one behind its
// context provider), so the device list is that renderer while the backend runs and empty before.
#include <cstdint>
#include <utility>

#include "core/fbstring.h"

namespace kavo::system {
class gl_context_provider;
}

namespace kavo::system::info {

// Built on first use (and again after `refresh`) from the backend: "Vendor", "Adapter", "Device ID",
// "Version".
// One thread at a time.
const fbvector<std::pair<fbstring, fbstring>>& renderer(bool refresh);

// Bytes in use and the device's total; 0 and 0 (false) where the driver does not tell.
bool gpu_memory(double* allocated, double* budget);

int32_t gpu_num();
fbstring gpu_name(int index);  // "" outside 0 to gpu_num() - 1
uint64_t gpu_id(int index);    // a stable non-zero id of the renderer; 0 outside the range
uint64_t gpu_default_id();
gl_context_provider* gpu_handle(int index);  // null outside the range

}  // namespace kavo::system::info
