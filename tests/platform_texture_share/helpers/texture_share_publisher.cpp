// A second process for the texture-sharing tests: serves one or more named servers and publishes the
// tests' frames (test_frames.h) into all of them. Its application name is the name it is started under.
//   texture_share_publisher --name N [--name N2 ...] [--format F] [--sizes WxH[,WxH...]] [--size-every K]
//                           [--frames N] [--period-ms P] [--fill RRGGBB]
// Frames are 1, 2, 3...; the size moves to the next of --sizes every K frames. With --frames 0 (the
// default) it publishes until it is stopped; otherwise it goes on serving, without frames. SIGTERM stops
// its servers in order (entries and surfaces removed); SIGKILL leaves them to the next listing. It prints
// "serving" once every server exists. With --fill every frame is of that one colour (hexadecimal).
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/texture_share/texture_share_server.h"
#include "tests/platform_texture_share/test_frames.h"

namespace {

volatile sig_atomic_t g_stop_requested = 0;

void request_stop(int) { g_stop_requested = 1; }

struct frame_size {
  int width = 64;
  int height = 32;
};

std::vector<frame_size> parse_sizes(const char* text) {
  std::vector<frame_size> sizes;
  const char* at = text;
  while (*at != '\0') {
    frame_size size;
    char* end = nullptr;
    size.width = static_cast<int>(std::strtol(at, &end, 10));
    if (end == nullptr || *end != 'x') return {};
    size.height = static_cast<int>(std::strtol(end + 1, &end, 10));
    sizes.push_back(size);
    at = *end == ',' ? end + 1 : end;
    if (*end != ',' && *end != '\0') return {};
  }
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> names;
  uint32_t format = kavo::system::texture::BGRA8;
  std::vector<frame_size> sizes{frame_size{}};
  long size_every = 1;
  long frames = 0;
  long period_ms = 5;
  long fill = -1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const char* value = argv[i + 1];
    if (option == "--name") names.emplace_back(value);
    else if (option == "--format") format = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
    else if (option == "--sizes") sizes = parse_sizes(value);
    else if (option == "--size-every") size_every = std::strtol(value, nullptr, 10);
    else if (option == "--frames") frames = std::strtol(value, nullptr, 10);
    else if (option == "--period-ms") period_ms = std::strtol(value, nullptr, 10);
    else if (option == "--fill") fill = std::strtol(value, nullptr, 16);
    else {
      std::fprintf(stderr, "texture_share_publisher: unknown option %s\n", option.c_str());
      return 2;
    }
  }
  if (names.empty() || sizes.empty() || size_every <= 0) {
    std::fprintf(stderr, "usage: texture_share_publisher --name N [--format F] [--sizes WxH,...] ...\n");
    return 2;
  }
  signal(SIGTERM, request_stop);
  std::vector<std::unique_ptr<kavo::platform::texture_share::server>> servers;
  for (const std::string& name : names) {
    servers.push_back(kavo::platform::texture_share::create_server(name));
    if (!servers.back()) {
      std::fprintf(stderr, "texture_share_publisher: no server '%s'\n", name.c_str());
      return 3;
    }
  }
  std::printf("serving\n");
  std::fflush(stdout);
  for (uint32_t frame = 1; !g_stop_requested && (frames == 0 || frame <= static_cast<uint32_t>(frames)); ++frame) {
    const frame_size size = sizes[((frame - 1) / static_cast<uint32_t>(size_every)) % sizes.size()];
    const std::vector<uint8_t> bytes =
        fill >= 0 ? kavo::test::texture_share::filled_frame_bytes(static_cast<uint32_t>(fill), size.width, size.height, format)
                  : kavo::test::texture_share::frame_bytes(frame, size.width, size.height, format);
    for (auto& server : servers) {
      if (!server->publish(bytes.data(), size.width, size.height, format)) return 4;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(period_ms));
  }
  while (!g_stop_requested) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return 0;  // the servers stop with their owners
}
