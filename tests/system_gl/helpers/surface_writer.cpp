// A second process for the shared-surface tests. It knows the surface only by name.
//   surface_writer write <name> <frames>   writes frames 1..N, every 32-bit word of frame k holding k
//   surface_writer expect <name> <word>    exits 0 when every word of the surface is <word> (hex)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "system/surfaces/shared_surface.h"

int main(int argc, char** argv) {
  using namespace kavo::system;
  if (argc != 4) {
    std::fprintf(stderr, "usage: surface_writer write|expect <name> <value>\n");
    return 2;
  }
  shared_surface* surface = open_shared_surface(argv[2]);
  if (surface == nullptr) {
    std::fprintf(stderr, "surface_writer: cannot open %s\n", argv[2]);
    return 3;
  }
  std::vector<uint32_t> words(surface->pixel_bytes / 4);
  int result = 0;
  if (std::strcmp(argv[1], "write") == 0) {
    const long frames = std::strtol(argv[3], nullptr, 10);
    for (long frame = 1; frame <= frames; ++frame) {
      for (auto& word : words) word = static_cast<uint32_t>(frame);
      if (!write_shared_surface(surface, words.data(), surface->pixel_bytes)) result = 4;
    }
  } else {
    const auto expected = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 16));
    uint64_t sequence = 0;
    if (!read_shared_surface(surface, words.data(), surface->pixel_bytes, &sequence)) result = 5;
    for (uint32_t word : words) {
      if (word != expected) result = 6;
    }
  }
  close_shared_surface(surface);
  return result;
}
