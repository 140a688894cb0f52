// A texture-sharing receiver in a process of its own, for the OpenGL path's sharing tests:
//   kavo_test_share_receiver <server name> <server pid> <out file> <limit ms>
// finds the server of that name and pid, takes the first frame it receives, and writes it to the file
// as one line "<width> <height> <system pixel format>" followed by the frame's bytes. Exit 0 with a frame,
// 1 without one by the limit, 2 for wrong arguments.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "platform/texture_share/server_listing.h"
#include "platform/texture_share/texture_share_client.h"

namespace {

using namespace kavo::platform::texture_share;

std::shared_ptr<const server_description> find_server(const std::string& name, int64_t pid) {
  for (const auto& server : list_servers())
    if (server->name == name && server->pid == pid) return server;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const std::string name = argv[1];
  const int64_t pid = std::atoll(argv[2]);
  const std::string out_path = argv[3];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoll(argv[4]));
  std::mutex lock;
  std::condition_variable arrived;
  bool got = false;
  frame_image image;
  std::unique_ptr<client> receiver;
  while (!receiver && std::chrono::steady_clock::now() < deadline) {
    if (auto server = find_server(name, pid)) {
      auto made = client::create(server, [&](client& c) {
        std::lock_guard guard(lock);
        if (!got && c.new_frame_image(image)) {
          got = true;
          arrived.notify_all();
        }
      });
      if (made->valid()) receiver = std::move(made);
    }
    if (!receiver) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!receiver) return 1;
  std::printf("connected\n");
  std::fflush(stdout);
  {
    std::unique_lock guard(lock);
    if (!arrived.wait_until(guard, deadline, [&] { return got; })) return 1;
  }
  receiver->stop();
  std::ofstream out(out_path, std::ios::binary);
  out << image.width << ' ' << image.height << ' ' << image.pixel_format << '\n';
  out.write(reinterpret_cast<const char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
  return out.good() ? 0 : 1;
}
