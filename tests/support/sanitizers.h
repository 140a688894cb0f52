#pragma once
// For single-threaded tests whose work (large lattices, frame-sized buffers) takes the thread sanitizer
// minutes and gives it nothing to check. The release and address-sanitizer runs still run them.
#include <gtest/gtest.h>

#if defined(__SANITIZE_THREAD__)
#define KAVO_SKIP_UNDER_THREAD_SANITIZER() GTEST_SKIP() << "single-threaded work; nothing for the thread sanitizer"
#else
#define KAVO_SKIP_UNDER_THREAD_SANITIZER() static_cast<void>(0)
#endif
