#include "OFX/src/ProcessorBase.h"

namespace {

void free_array(uint8_t* data) { delete[] data; }

}  // namespace

uint8_t* ProcessorBase::alloc_host_buffer(size_t size) { return new uint8_t[size]; }

void ProcessorBase::free_host_buffer(uint8_t* data) {
  if (data != nullptr) host_buffer_release_function()(data);
}

host_buffer_release ProcessorBase::host_buffer_release_function() const { return &free_array; }
