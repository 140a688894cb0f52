// The memory suite of the test host: plain heap blocks.
#include <cstdlib>

#include "OFX/api/ofx_memory_suite.h"
#include "tools/ofx_host/host_objects.h"

namespace kavo::ofx_host {
namespace {

OfxStatus memory_alloc(void*, size_t bytes, void** data) {
  if (data == nullptr) return kOfxStatErrBadHandle;
  *data = std::malloc(bytes == 0 ? 1 : bytes);
  return *data != nullptr ? kOfxStatOK : kOfxStatErrMemory;
}

OfxStatus memory_free(void* data) {
  std::free(data);
  return kOfxStatOK;
}

const OfxMemorySuiteV1 memory_table = {memory_alloc, memory_free};

}  // namespace

const void* memory_suite() { return &memory_table; }

}  // namespace kavo::ofx_host
