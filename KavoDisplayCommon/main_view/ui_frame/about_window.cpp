// The About window: the logo and version, the OpenGL renderer the process draws with, the endpoint the
// picture comes from, the credits and the road's counters. Plain Dear ImGui widgets.
#include <imgui.h>

#include <cstdint>

#include "KavoDisplayCommon/main_view/main_view.h"
#include "KavoDisplayCommon/translations/translations.h"
#include "KavoDisplayCommon/version/version.h"
#include "core/strings/string_ring.h"
#include "system/clock/clock.h"
#include "system/imgui/imgui_utils.h"
#include "system/imgui/ui_widgets/ui_locator.h"
#include "system/info/gpu_info.h"
#include "system/resources/texture_pool.h"

namespace kd {
namespace {

using kavo::core::string_utils::string_format_to;

// Measured from the window's left edge, not from the indented name, so the values form one column.
constexpr float info_value_x = 140.0f;
constexpr float section_indent = 20.0f;

// An interval of 0 means nothing was measured yet and reads as 0 fps instead of dividing by zero;
// 40 ms gives 25 fps.
float per_second(double milliseconds) { return milliseconds > 0.0 ? static_cast<float>(1000.0 / milliseconds) : 0.0f; }

// The network client's subscribed endpoints, or the texture-sharing server's name; "" with neither.
kavo::fbstring connected_endpoint(const MainView& view) {
  // `connected` alone does not mean a network source: a texture-sharing source sets it too, with
  // its first frame, so the client is checked as well.
  if (view.connection.connected && view.connection.client) {
    kavo::fbstring joined;
    // The separator is added only once something is joined: "a" and "b" become "a, b", and a
    // single endpoint stays as it is.
    for (const kavo::fbstring& endpoint : view.connection.client->subscribed_endpoints())
      joined += (joined.empty() ? "" : ", ") + endpoint;
    return joined;
  }
  // The index is -1 while no server is chosen; it must be ruled out before the cast to unsigned,
  // which would make it a huge index.
  if (view.is_texture_share_connected() && view.connection.texture_share_finder && view.connection.texture_share_index >= 0)
    return view.connection.texture_share_finder->get_server_name(static_cast<unsigned>(view.connection.texture_share_index)) +
           " (texture sharing)";
  return {};
}

}  // namespace

// The window's close button clears `ui.about_open` through the pointer given to Begin. Sections
// whose header is closed skip their readings, so the counters cost nothing until Diagnostics is
// opened.
void MainView::draw_about() {
  ImGui::SetNextWindowSize(ImVec2(400.0f, 180.0f), ImGuiCond_FirstUseEver);
  if (!ImGui::Begin(locale_pgettext(nullptr, "Kavo Display | About"), &ui.about_open, ImGuiWindowFlags_AlwaysAutoResize)) {
    // Begin returns false for a collapsed or fully clipped window, yet Dear ImGui still requires
    // its End.
    ImGui::End();
    return;
  }
  // The logo with a margin of 5 % around it.
  ImGui::Image(ui.logo_texture, glm::vec2(128.0f, 128.0f), glm::vec2(-0.05f, -0.05f), glm::vec2(1.05f, 1.05f));
  ImGui::Text("Kavo Display %s", version_text);

  // The label is also the header's id, under which its open state is kept; text that varied
  // between frames, such as a counter, would lose that state.
  if (ImGui::CollapsingHeader(string_format_to("{} {} {}", "\uf013", "OpenGL", locale_pgettext(nullptr, "Info")),
                              ImGuiTreeNodeFlags_DefaultOpen)) {
    ImGui::Indent(section_indent);
    for (const auto& [name, value] : kavo::system::info::renderer(false)) {
      ImGui::Text("%s:", name.c_str());
      ImGui::SameLine(info_value_x);
      ImGui::TextUnformatted(value.c_str());
      ui::locate_last_item(value.c_str());
    }
    ImGui::Unindent(section_indent);
  }

  // Both are tested because a texture-sharing receiver can be connected before its first frame
  // sets `connected`.
  if (connection.connected || is_texture_share_connected()) {
    if (ImGui::CollapsingHeader(string_format_to("{} {}", "\uf57d", locale_pgettext(nullptr, "Connection")))) {
      ImGui::BulletText("Connected to: %s", connected_endpoint(*this).c_str());
      ui::locate_last_item("Connected to");
    }
  }

  if (ImGui::CollapsingHeader(string_format_to("{} {}", "\uf249", locale_pgettext(nullptr, "Credits")))) {
    ImGui::TextUnformatted("Little CMS 2 under MIT license \uf1f9 Marti Maria Saguer");
    ImGui::TextUnformatted("Dear ImGui under MIT license \uf1f9 Omar Cornut");
  }

  if (ImGui::CollapsingHeader(string_format_to("{} {}", "\uf002", locale_pgettext(nullptr, "Diagnostics")))) {
    ImGui::Indent(section_indent);
    const auto now_us = static_cast<int64_t>(kavo::system::clock::now_us());
    // The time since this section was last drawn, 0 on the very first draw: 20000 us becomes 20
    // ms, shown as 50 fps.
    const double display_ms = ui.about_drawn_us != 0 ? static_cast<double>(now_us - ui.about_drawn_us) * 0.001 : 0.0;
    // Stored only after the difference is taken, and only while the section is open.
    ui.about_drawn_us = now_us;
    ImGui::Text("Display frame frequency: %2.2f, fps: %2.2f", display_ms, per_second(display_ms));
    // Relaxed is enough for a number that is only displayed and orders no other data. 40000000 ns
    // becomes 40 ms, or 25 fps.
    const double received_ms = static_cast<double>(stream.received_interval_ns.load(std::memory_order_relaxed)) * 1e-6;
    ImGui::Text("Received frame frequency: %2.2f, fps: %2.2f", received_ms, per_second(received_ms));
    ImGui::Text("NDI processing %2.2fms", static_cast<double>(ndi.ndi_time_us) * 0.001);
    // The queue's lock is held only for the count, so the queue may have moved on by the time the
    // number is drawn.
    ImGui::Text("Queue size: %d", static_cast<int>(queued_frames()));
    ImGui::Text("MemPool: %d / %d available", static_cast<int>(frame_pool.free_slots()), static_cast<int>(mem_pool::slot_count));
    // The queue's own drops (the oldest frame of a full queue); the display road's (late, refused by
    // the upload, a failed decode); and the subscriber's (no receive slot free).
    const uint64_t queue_dropped = counts.losses.of(frame_loss::queue_full);
    const uint64_t display_dropped = counts.losses.of(frame_loss::late) + counts.losses.of(frame_loss::upload_refused) +
                                     counts.losses.of(frame_loss::decode_failed);
    const uint64_t pool_dropped = frame_pool.refused_requests();
    ImGui::Text("Queue dropped frames: %llu", static_cast<unsigned long long>(queue_dropped));
    ImGui::Text("Display dropped frames: %llu", static_cast<unsigned long long>(display_dropped));
    ImGui::Text("MemPool dropped frames: %llu", static_cast<unsigned long long>(pool_dropped));
    // Summed from the values read above, not from fresh reads, so the total matches the three
    // lines even if a counter rises meanwhile.
    ImGui::Text("Total dropped frames: %llu", static_cast<unsigned long long>(queue_dropped + display_dropped + pool_dropped));
    const auto* pool = kavo::system::texture_pool::ptr;
    // Without a texture pool the line shows 0.
    ImGui::Text("Texture pool size: %llu", static_cast<unsigned long long>(pool != nullptr ? pool->total_count.load() : 0));
    ImGui::Unindent(section_indent);
  }
  ImGui::End();
}

}  // namespace kd
