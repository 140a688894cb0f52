#pragma once
// A card of known patches for checking a picture's road end to end: each patch is one flat 10-bit RGB
// code, large enough that its centre can be sampled after the picture is scaled down to a small window,
// and every patch differs from every other, so a picture shown upside down, mirrored or with its
// channels swapped no longer matches the card. The top row is the grey scale from black to near-white,
// then the 75 % primaries with white, the 75 % secondaries with a 75 % grey, and a row of mid greys
// with one colour whose three channels all differ.
#include <cstdint>
#include <vector>

namespace kavo::tools {

struct card_patch {
  int x = 0;  // rectangle in image rows top first
  int y = 0;
  int width = 0;
  int height = 0;
  uint16_t code[3] = {0, 0, 0};  // 10-bit red, green, blue
};

// What lies between and around the patches.
inline constexpr uint16_t test_card_background[3] = {192, 192, 192};
inline constexpr int test_card_columns = 4;
inline constexpr int test_card_rows = 4;

// The patches, row by row from the top, laid out as a grid over the whole image with a band of background
// around each; empty for an image too small to give every patch a pixel.
std::vector<card_patch> test_card_patches(int width, int height);

}  // namespace kavo::tools
