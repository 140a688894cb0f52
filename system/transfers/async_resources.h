#pragma once
// Start and stop of the GPU system's asynchronous resources: the GPU task processor, the texture
// downloader and the texture uploader, each behind its global pointer. Main thread, with the main
// context current (the transfer threads' contexts are made there).
#include "system/gpu/system_desc.h"
#include "system/transfers/transfer_backend.h"

namespace kavo::system {

namespace texture_transfers {
// Set while the transfer API is up; only ever deleted again.
struct transfer_api {};
extern transfer_api* ptr;
}  // namespace texture_transfers

// Once. A service that cannot start logs it and stays absent (its pointer null), so its operations
// refuse. The thread hooks come from the start-up description.
void init_async_resources(const system_desc& desc, const transfer_backend& backend = gl_transfer_backend());
// Processor, transfer marker, uploader, downloader, each only when present; pointers end null.
void release_async_resources();

}  // namespace kavo::system
