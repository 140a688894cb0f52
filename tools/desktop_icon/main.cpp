// Writes the desktop icon at build time: the start screen's logo, 128 x 128 RGBA, as a PNG file.
//   kavo-desktop-icon <output.png>
#include <stb_image_write.h>

#include <cstdio>

#include "KavoDisplayCommon/main_view/start_screen_art.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kavo-desktop-icon <output.png>\n");
    return 2;
  }
  const kavo::fbvector<uint8_t>& logo = kd::kd_logo_data();
  if (stbi_write_png(argv[1], kd::kd_logo_size, kd::kd_logo_size, 4, logo.data(), kd::kd_logo_size * 4) == 0) {
    std::fprintf(stderr, "kavo-desktop-icon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
