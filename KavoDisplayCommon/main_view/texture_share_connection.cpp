// The main view's texture-sharing source: connecting the receiver to a server of the finder's list, the
// frames it delivers handed to the main thread, and its close. A connect replaces whatever source was
// connected, so at most one source delivers at a time.
#include <utility>

#include "KavoDisplayCommon/main_view/main_view.h"
#include "KavoDisplayCommon/main_view/source_choice.h"
#include "core/log/logger.h"
#include "system/resources/resource_system.h"
#include "system/tasks/task_manager.h"

namespace kd {

bool is_preferred_texture_share_server(const kavo::fbstring& name, const kavo::fbstring& app_name) {
  return name.find("KavoDisplay") != kavo::fbstring::npos || app_name.find("DaVinci") != kavo::fbstring::npos ||
         app_name.find("Resolve") != kavo::fbstring::npos;
}

std::optional<size_t> preferred_texture_share_server(const kavo::fbvector<TextureShareServerInfo>& servers) {
  for (size_t i = 0; i < servers.size(); ++i) {
    if (is_preferred_texture_share_server(servers[i].name, servers[i].app_name)) return i;
  }
  return std::nullopt;
}

namespace {

// A frame whose view has gone, or whose task could not be queued, gives its texture back here.
void give_back_texture(kavo::system::texture texture) {
  if (texture && kavo::system::resource_system::ptr != nullptr) kavo::system::resource_system::ptr->release(texture);
}

}  // namespace

void MainView::connect_to_texture_share(int i) {
  close_connection();
  connection.link_lost = false;
  // A texture-sharing source sets `connected` with its frames; whatever it set belongs to the source
  // this connect replaces.
  connection.connected = false;
  if (connection.texture_share_receiver) connection.texture_share_receiver->disconnect();
  connection.texture_share_index = -1;
  const uint64_t generation = ++connection.texture_share_generation;
  if (!connection.texture_share_receiver) connection.texture_share_receiver = std::make_unique<TextureShareReceiver>();
  const TextureShareDesc desc =
      connection.texture_share_finder && i >= 0
          ? connection.texture_share_finder->get_server_desc(static_cast<unsigned>(i))
          : TextureShareDesc{};
  if (!connection.texture_share_receiver->connect(desc)) return;
  connection.texture_share_index = i;
  connection.texture_share_receiver->set_frame_callback(
      [view = self, generation](const kavo::network::image_header& header, kavo::system::texture texture) {
        auto* tasks = kavo::system::task_manager::ptr;
        const bool queued = tasks != nullptr && tasks->enqueue_main_thread("", [view, generation, header, texture] {
          const bool ran = view.run([&](MainView& v) {
            if (v.life.shutting_down.load() || v.connection.texture_share_generation != generation) {
              give_back_texture(texture);
              return;
            }
            v.connection.connected = true;
            v.frame_uploaded(texture, header, false);
          });
          if (!ran) give_back_texture(texture);
        });
        if (!queued) give_back_texture(texture);
      });
}

bool MainView::is_texture_share_connected() const {
  return connection.texture_share_receiver && connection.texture_share_receiver->connected.load();
}

void MainView::close_texture_share_connection() {
  if (connection.texture_share_receiver) {
    connection.texture_share_receiver->disconnect();
    // Its frames set `connected`; left set, the next "Connect" would disconnect instead of connecting.
    if (!connection.client) connection.connected = false;
  }
  connection.texture_share_index = -1;
  ++connection.texture_share_generation;
}

}  // namespace kd
