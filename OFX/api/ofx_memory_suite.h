/*
 * Fixes the C layout of the memory table a plug-in calls through, so its members must keep their
 * order.
 */
#pragma once
/* The memory suite: host-managed allocations. */
#include <stddef.h>

#include "OFX/api/ofx_core.h"

#ifdef __cplusplus
extern "C" {
#endif

#define kOfxMemorySuite "OfxMemorySuite"

typedef struct OfxMemorySuiteV1 {
  OfxStatus (*memoryAlloc)(void* handle, size_t nBytes, void** allocatedData);
  OfxStatus (*memoryFree)(void* allocatedData);
} OfxMemorySuiteV1;

#ifdef __cplusplus
}
#endif
