// The Input card's body: the source's status, its resolution, rate and format while connected, the
// plug-in mismatch warning with "Reinstall Plugin", "Connect" and "Disconnect", and the list of
// texture-sharing servers. The reinstall runs as a task, since pkexec may wait for a password; its
// result is taken here, on the main thread.
#include <optional>
#include <stop_token>

#include "KavoDisplayCommon/main_view/main_view.h"
#include "KavoDisplayCommon/main_view/plugin_update_texts.h"
#include "KavoDisplayCommon/translations/translations.h"
#include "KavoDisplayCommon/main_view/panels/panel_drawing.h"
#include "KavoDisplayCommon/main_view/panels/panel_rules.h"
#include "KavoDisplayCommon/plugin_installer/plugin_updater.h"
#include "core/log/logger.h"
#include "core/strings/string_ring.h"
#include "network/wire/wire_enums.h"
#include "system/imgui/imgui_utils.h"
#include "system/imgui/ui_widgets.h"
#include "system/imgui/ui_widgets/ui_locator.h"

namespace kd {
namespace {

using panel_drawing::tr;

// Kept as an untranslated key because it serves twice: as the source's name when no server name
// can be had, and as the heading of the server list.
constexpr const char* texture_share_name = catalogue_key("Texture sharing");

// Turns the finished task's report into the code `draw_reinstall` shows: 1 installed, -1 failed,
// -2 nothing to install, with 0 for no result yet. Without a report the previous code stays, so a
// message remains on screen across frames.
void take_reinstall_result(MainView::panel_state& panels) {
  const std::optional<update_report> report = panels.reinstall_task.take();
  if (!report) return;
  // Stored for each outcome, but the text drawn uses it only with code -1.
  panels.reinstall_failure = report->failure;
  if (report->code == PluginUpdater::installed) {
    panels.reinstall_result = 1;
    kavo::core::log()->info("Plugin reinstall from UI: succeeded");
  } else if (report->code == PluginUpdater::no_source) {
    panels.reinstall_result = -2;
    // The source is the one `start_reinstall` kept for this run.
    kavo::core::log()->error("Plugin reinstall from UI: no plugin to install in {}", panels.reinstall_source);
  } else {
    panels.reinstall_result = -1;
    kavo::core::log()->error("Plugin reinstall from UI: failed");
  }
}

void start_reinstall(MainView::panel_state& panels) {
  // Clears the message of an earlier run, so it does not stand beside the one now in progress.
  panels.reinstall_result = 0;
  panels.reinstall_source = PluginUpdater::bundled_plugin_source();
  // An installer already set in the panel state takes the place of the updater; it must accept the
  // same source and stop token and return the same kind of report.
  auto installer = panels.reinstall_plugin;
  if (!installer) {
    installer = [](const kavo::fbstring& source, std::stop_token stop) {
      plugin_install_options options;
      // Hands the task's stop request on to the installation.
      options.stop = stop;
      return PluginUpdater::update_with_reason(source, true, options);
    };
  }
  // The installer and the source are captured by value, so the task does not read the panel state
  // while the main thread draws from it.
  const bool started = panels.reinstall_task.start(
      [installer, source = panels.reinstall_source](std::stop_token stop) { return installer(source, stop); });
  // A task that did not start will deliver no report, so the failure has to be recorded here or
  // the click would seem to do nothing.
  if (!started) {
    panels.reinstall_result = -1;
    panels.reinstall_failure = update_failure::failed;
  }
}

void draw_reinstall(MainView::panel_state& panels) {
  ImGui::Spacing();
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.91f, 0.75f, 0.28f, 1.0f));
  ImGui::TextWrapped("%s", tr("The Resolve plugin was built for a different version of Kavo Display. Restart DaVinci "
                              "Resolve to load the updated plugin. If this doesn't help, reinstall the plugin below."));
  ImGui::PopStyleColor();
  ImGui::Spacing();
  const float width = ImGui::Scaled(160.0f);
  panel_drawing::centre_next(width);
  {
    // One reinstall at a time: the button stays disabled until the task ends.
    ImGui::Disabler running(panels.reinstall_task.running());
    if (ui::Button(tr("Reinstall Plugin"), ImVec2(width, 0.0f))) start_reinstall(panels);
  }
  kavo::fbstring text;
  // The failure colour is the default; only success replaces it.
  ImVec4 colour(0.9f, 0.45f, 0.38f, 1.0f);
  if (panels.reinstall_result == 1) {
    text = tr("Plugin reinstalled. Restart DaVinci Resolve to load it.");
    colour = ImVec4(0.42f, 0.78f, 0.51f, 1.0f);
  } else if (panels.reinstall_result == -1) {
    text = reinstall_failure_message(panels.reinstall_failure);
  } else if (panels.reinstall_result == -2) {
    text = tr("This copy of Kavo Display does not contain the Resolve plugin, so there is nothing to install. Your "
              "installed plugin was left untouched - please reinstall Kavo Display.");
  }
  // Nothing has been reported yet, or a run has just been started by the click above, which reset
  // the code to 0.
  if (text.empty()) return;
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopStyleColor();
}

}  // namespace

// The reinstall result is taken before anything is drawn and whatever the connection's state, so a
// task that ends after a disconnect is still collected and logged.
void MainView::draw_input_section() {
  take_reinstall_result(panels);
  const int state = panel_drawing::shown_state(*this);
  const bool mismatch = plugin_version_mismatch();
  const bool share_connected = is_texture_share_connected();
  const bool client_connected = connection.client && connection.connected;
  // This runs on each frame, so the flag keeps the warning from filling the log. It is not lowered
  // again here.
  if (mismatch && !panels.mismatch_warned) {
    kavo::core::log()->warn(
        "Receiving frames with a mismatched image_header (plugin/app protocol version differs). The OFX plugin in "
        "Resolve is likely outdated - restart DaVinci Resolve to load the updated plugin.");
    panels.mismatch_warned = true;
  }

  // The status is given whether a client exists, not whether it is connected; `client_connected`
  // only chooses between the two layouts below.
  const panel_rules::input_status status =
      panel_rules::input_status_of(connection.client != nullptr, share_connected, mismatch, state);
  panel_drawing::status_dot(status.dot, 0.4f, 10.0f);
  ImGui::TextUnformatted(tr(status.text));
  // Tests read the shown status by its text.
  ui::locate_last_item(status.text);
  ImGui::Spacing();

  if (client_connected || share_connected) {
    const char* source = "OpenFX (Resolve)";
    // When both inputs count as connected, the OpenFX client is the one named.
    if (!client_connected) {
      const int index = connection.texture_share_index;
      // A negative index or a missing finder gives the general name. The server's name is
      // formatted into a string of its own because `source` is used after this statement.
      source = index >= 0 && connection.texture_share_finder
                   ? kavo::core::string_utils::string_format_to(
                         "{}", connection.texture_share_finder->get_server_name(static_cast<unsigned>(index)))
                   : tr(texture_share_name);
    }
    panel_drawing::value_row(tr("Source"));
    ImGui::TextUnformatted(source);
    const panel_drawing::picture_size picture = panel_drawing::size_of(processing.frame_display);
    panel_drawing::value_row(tr("Resolution"));
    // A width below 1 means there is no picture to measure, so a dash stands in for "0 × 0".
    if (picture.width >= 1)
      ImGui::Text("%d \u00d7 %d", picture.width, picture.height);
    else
      ImGui::TextUnformatted("\u2014");
    // Without a signal, the last rate and header would describe a picture that is no longer
    // arriving; with a mismatch, the header's fields cannot be relied on. Rate and format then
    // show a dash, while the resolution row goes by the frame on display.
    const bool quiet = status.no_signal || mismatch;
    const std::string rate = quiet ? std::string() : panel_rules::frame_rate_text(stream.stream_fps.load());
    panel_drawing::value_row(tr("FPS"));
    // An empty rate text, whether from a quiet input or from `frame_rate_text` itself, gets the
    // same dash.
    ImGui::TextUnformatted(rate.empty() ? "\u2014" : rate.c_str());
    panel_drawing::value_row(tr("Signal"));
    ImGui::TextUnformatted(quiet ? "\u2014" : kavo::network::pixel_format_desc(processing.last_header.signal_format));
    if (mismatch) draw_reinstall(panels);
    ImGui::Dummy(ImVec2(0.0f, ImGui::Scaled(7.0f)));
    const float width = ImGui::Scaled(150.0f);
    panel_drawing::centre_next(width);
    if (ui::Button(tr("Disconnect"), ImVec2(width, 0.0f))) {
      // Both are closed without asking which one is in use, since either or both may have led to
      // this branch.
      close_connection();
      close_texture_share_connection();
    }
  } else {
    ImGui::TextDisabled("%s", tr("Press Connect to receive from Resolve"));
    ImGui::Dummy(ImVec2(0.0f, ImGui::Scaled(8.0f)));
    const float width = ImGui::Scaled(170.0f);
    panel_drawing::centre_next(width);
    if (ui::AccentButton(panel_drawing::icon_label("\uf1e6", "Connect"), ImVec2(width, 0.0f))) {
      close_texture_share_connection();
      // A connection the user asked for reports its failure.
      connection.auto_connect_attempt = false;
      resolve_connect();
    }
  }

  ImGui::Dummy(ImVec2(0.0f, ImGui::Scaled(8.0f)));
  // Returning here is balanced, as the indent comes only after it.
  if (!ui::CollapsingHeader(panel_drawing::icon_label("\uf1e0", texture_share_name))) return;
  ImGui::Indent();
  const TextureShareFinder* finder = connection.texture_share_finder.get();
  // The count is 0 without a finder too, so the missing finder has to be tested first to tell "not
  // available" from "no servers".
  const size_t count = finder != nullptr ? finder->get_server_count() : 0;
  if (finder == nullptr) {
    ImGui::TextDisabled("%s", tr("Texture sharing is not available."));
  } else if (count == 0) {
    // The list box comes last in the chain because Dear ImGui wants `EndListBox` only when
    // `BeginListBox` returned true.
    ImGui::TextDisabled("%s", tr("No servers found"));
  } else if (ImGui::BeginListBox("##TextureShareServers", ImVec2(-FLT_MIN, ImGui::Scaled(110.0f)))) {
    for (size_t i = 0; i < count; ++i) {
      const kavo::fbstring name = finder->get_server_name(static_cast<unsigned>(i));
      // The index alone does not mark a row; the share must be connected as well.
      const bool selected = share_connected && connection.texture_share_index == static_cast<int>(i);
      // Two servers may carry the same name, and Dear ImGui would take their rows for one item
      // without the index in the ID.
      ImGui::PushID(static_cast<int>(i));
      const bool clicked = ImGui::Selectable(name.c_str(), selected);
      ui::locate_last_item(name.c_str());
      if (selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
      // Connecting waits until the row's ID is popped and its name has been used.
      if (clicked) connect_to_texture_share(static_cast<int>(i));
    }
    ImGui::EndListBox();
  }
  ImGui::Unindent();
}

}  // namespace kd
