// The start screen's pictures have the sizes their textures are made with, the background is opaque
// everywhere (the start screen draws it over nothing) and the logo's tile stands on a clear ground.
#include "KavoDisplayCommon/main_view/start_screen_art.h"

#include <gtest/gtest.h>

namespace {

uint8_t alpha_at(const kavo::fbvector<uint8_t>& rgba, int width, int x, int y) {
  return rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4 + 3];
}

TEST(start_screen_art, pictures_have_their_texture_sizes_and_the_alpha_the_screens_rely_on) {
  const auto& background = kd::bg_image_data();
  ASSERT_EQ(background.size(), 2'397'600u);
  for (size_t at = 3; at < background.size(); at += 4) ASSERT_EQ(background[at], 255) << "pixel " << at / 4;

  const auto& logo = kd::kd_logo_data();
  ASSERT_EQ(logo.size(), 65'536u);
  for (auto [x, y] : {std::pair{0, 0}, {127, 0}, {0, 127}, {127, 127}}) EXPECT_EQ(alpha_at(logo, 128, x, y), 0);
  EXPECT_EQ(alpha_at(logo, 128, 64, 64), 255);
  EXPECT_EQ(&kd::kd_logo_data(), &logo);  // made once
}

}  // namespace
