/*
 * Pins the size of the header, whose raw bytes precede each frame's payload.
 */
#include <gtest/gtest.h>

#include "network/wire/image_header.h"

TEST(image_header, default_header_is_1312_bytes) {
  kavo::network::image_header h;
  EXPECT_EQ(sizeof(h), 1312u);
}
