// The main view's link to the plug-in's frame socket: connecting and closing on the user's request or
// the link's time-out, the state the UI shows, and the automatic connection at start, which prefers a
// texture-sharing server of our plug-in or a grading host. Main thread,
// except the client's time-out callback, which only raises `close_requested`.
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

#include "KavoDisplayCommon/bridges/bridge_pass.h"
#include "KavoDisplayCommon/config/config_utils.h"
#include "KavoDisplayCommon/config/connect_port.h"
#include "KavoDisplayCommon/main_view/main_view.h"
#include "KavoDisplayCommon/main_view/source_choice.h"
#include "KavoDisplayCommon/translations/translations.h"
#include "core/log/log_text.h"
#include "core/log/logger.h"
#include "network/zmq/steady_time.h"
#include "network/zmq/zmq_queue_policy.h"
#include "system/system_init.h"
#include "system/tasks/task_manager.h"
#include "system/tasks/task_scheduler.h"

namespace kd {
namespace {

int64_t milliseconds_since(int64_t steady_ns) { return (kavo::network::steady_now_ns() - steady_ns) / 1'000'000; }

}  // namespace

void MainView::resolve_connect() {
  if (life.shutting_down.load()) return;
  if (connection.connected) {
    close_connection();
    return;
  }
  kavo::core::log()->debug("Disconnected - connecting...");
  connection.link_lost = false;
  try {
    const OfxConfig config = ConfigUtils::read_kavo_display_ofx_config();
    const kavo::fbstring stream_id = config.connect_id.empty() ? kavo::fbstring("kavo_display") : config.connect_id;
    connection.client = std::make_shared<kavo::network::client_zmq>(
        frame_pool, stream_id.c_str(), kavo::network::client_zmq_type::ipc, KavoDisplayConnectPort,
        kavo::network::zmq_queue_policy::from_environment());
    connection.connect_started_ns = kavo::network::steady_now_ns();
    const bool started = connection.client->start([this] {
      kavo::core::log()->debug("Disconnected signal received");
      connection.close_requested.store(true);
    });
    connection.client_started_ns = connection.client->last_receive_ns.load();
    if (started) {
      connection.connected = true;
      return;
    }
    close_connection();
    report_connect_failure();
  } catch (const std::exception& e) {
    kavo::core::log()->error("Exception: {}", e.what());
  } catch (...) {
    kavo::core::log()->error("Exception: Unknown");
  }
}

void MainView::report_connect_failure() {
  kavo::core::log()->warn(
      "Could not connect to the KavoDisplay plugin. Please make sure DaVinci Resolve is running and the "
      "KavoDisplay plugin is applied in at least one node.");
  if (!connection.auto_connect_attempt)
    queue_error_msg(locale_pgettext(nullptr,
                                    "Could not connect to the KavoDisplay plugin.\n\nPlease make sure DaVinci "
                                    "Resolve is running and the KavoDisplay plugin is applied in at least one node."),
                    {});
}

bool MainView::close_connection() {
  kavo::core::log()->debug("close_connection");
  // A subscriber's connect succeeds whether or not anybody publishes, so a plug-in that is not there
  // shows only as a link that times out before its first frame.
  const bool never_reached = connection.client && connection.close_requested.load() &&
                             stream.last_arrival.load() < connection.connect_started_ns;
  const bool lost_after_frames = connection.client && connection.close_requested.load() && !never_reached;
  const int64_t silent_ms = lost_after_frames ? milliseconds_since(connection.client->last_receive_ns.load()) : 0;
  // The NDI feed's P216 shader is made again by the next connection's first use.
  bridge::release_shader(bridges.rgb_to_p216_bridge.shader);
  // The client goes first: frames it delivers while the queue empties would stay for the next
  // connection.
  if (connection.client) {
    kavo::core::log()->debug("Connected - disconnecting...");
    connection.client->stop();
    connection.client.reset();
  }
  connection.connected = false;
  // The Input card warns about a mismatch and shows a reinstall's result once per connection.
  panels.mismatch_warned = false;
  panels.reinstall_result = 0;
  release_queued_frames();
  if (never_reached) report_connect_failure();
  if (lost_after_frames) report_lost_link(silent_ms);
  return connection.close_requested.exchange(false);
}

void MainView::report_lost_link(int64_t silent_ms) {
  // The link's watchdog cannot tell a sender that stopped from a frame still on its way: a very large
  // one on a busy machine can take longer than the 2.4 s it waits.
  kavo::core::log()->warn(
      "The link to the plugin was lost: no frame came from the plugin for {:.1f} s (the sender stopped or "
      "stalled, or a frame took longer than 2.4 s to arrive); the connection is closed until Connect is pressed",
      static_cast<double>(silent_ms) / 1000.0);
  connection.link_lost = true;
}

int MainView::connection_state() const {
  if (!connection.connected) return is_texture_share_connected() ? 2 : 0;
  if (!connection.client) return 1;
  const int64_t last = connection.client->last_receive_ns.load();
  return last != connection.client_started_ns && milliseconds_since(last) < 2000 ? 2 : 1;
}

bool MainView::plugin_version_mismatch() const {
  if (!connection.connected || !connection.client || connection.client->header_mismatch_count.load() == 0) return false;
  return milliseconds_since(connection.client->last_header_mismatch_ns.load()) < 3000;
}

void MainView::try_auto_connect() {
  if (life.shutting_down.load() || connection.connected || is_texture_share_connected()) return;
  // A texture-sharing source needs the GPU system's uploader, which starts with the first frame: on a
  // machine slow to draw it, the attempt waits for it rather than failing.
  if (!kavo::system::is_deferred_init_done()) {
    schedule_auto_connect();
    return;
  }
  kavo::core::log()->debug("Auto-connect: checking available sources...");
  if (connection.texture_share_finder) {
    std::optional<size_t> found;
    kavo::fbstring name, app_name;
    {
      // Copied out under the lock, which the connect takes again for the server's description.
      std::lock_guard lock(connection.texture_share_finder->servers_mutex);
      found = preferred_texture_share_server(connection.texture_share_finder->servers);
      if (found) {
        name = connection.texture_share_finder->servers[*found].name;
        app_name = connection.texture_share_finder->servers[*found].app_name;
      }
    }
    if (found) {
      kavo::core::log()->debug("Auto-connect: found texture-sharing server '{}' of '{}', connecting",
                               kavo::core::log_text(name), kavo::core::log_text(app_name));
      connect_to_texture_share(static_cast<int>(*found));
      return;
    }
    kavo::core::log()->debug("Auto-connect: no texture-sharing server found");
  }
  kavo::core::log()->debug("Auto-connect: connecting to the frame socket");
  connection.auto_connect_attempt = true;
  resolve_connect();
}

void MainView::schedule_auto_connect() {
  auto* scheduler = kavo::system::task_scheduler::ptr;
  if (scheduler == nullptr) return;
  const auto when = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  scheduler->schedule_at(when + std::chrono::milliseconds(500), [view = self] {
    if (auto* tasks = kavo::system::task_manager::ptr)
      tasks->enqueue_main_thread("", [view] { view.run([](MainView& v) { v.try_auto_connect(); }); });
  });
}

}  // namespace kd
