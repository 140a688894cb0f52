/*
 * Decides texts, colours and picture placement from plain values, so the same arguments give the
 * same result. The connection state (0, 1 or 2) drives most of the functions, and the plugin
 * mismatch modifies it. The order of the tests is the priority between messages, and it differs
 * from one function to the next.
 */
#include "KavoDisplayCommon/main_view/panels/panel_rules.h"

#include <cmath>

#include <fmt/format.h>

#include "KavoDisplayCommon/translations/translations.h"

namespace kd::panel_rules {

std::optional<picture_rect> preview_picture(float width, float height, float area_width, float area_height) {
  // The comparisons are negated so that NaN is refused too: a plain `width < 1.0f` would let it
  // through to the fit.
  if (!(width >= 1.0f) || !(height >= 1.0f) || !(area_width > 0.0f) || !(area_height > 0.0f)) return std::nullopt;
  return fit_picture(width, height, area_width, area_height);
}

// 23.976 rounds to 24 but lies 0.024 away, so it reads "23.98"; 25.02 lies 0.02 away and reads
// "25".
std::string frame_rate_text(double fps) {
  if (!std::isfinite(fps) || fps <= 0.0) return {};
  const double rounded = std::trunc(fps + 0.5);
  // 0.021 keeps 23.976 apart from 24 and still reads a counted 25.02 as 25.
  if (std::abs(fps - rounded) < 0.021) return fmt::format("{}", static_cast<int64_t>(rounded));
  return fmt::format("{:.2f}", fps);
}

// Without a client, `mismatch` and `state` are ignored and only the receiver counts. With one, a
// mismatch outranks the state, though the rate and format rows stay filled while frames arrive
// (state 2).
input_status input_status_of(bool client, bool receiver_connected, bool mismatch, int state) {
  if (!client) {
    if (receiver_connected) return {catalogue_key("Connected"), status_green, false};
    return {catalogue_key("Not connected"), input_card_grey, true};
  }
  if (mismatch) return {catalogue_key("Plugin version mismatch"), status_amber, state != 2};
  if (state == 2) return {catalogue_key("Connected"), status_green, false};
  if (state == 1) return {catalogue_key("Waiting for signal"), status_amber, true};
  return {catalogue_key("Not connected"), input_card_grey, true};
}

// Here the state comes first: a mismatch is named only once frames are being received, and
// `link_lost` matters only in state 0.
const char* status_row_notice(int state, bool mismatch, bool link_lost) {
  if (state == 0) {
    if (link_lost) return catalogue_key("Connection lost \u2014 no frames from the plugin. Press Connect to resume.");
    return catalogue_key("No signal \u2014 not connected");
  }
  if (state == 1) return catalogue_key("Connected \u2014 waiting for signal");
  if (mismatch) return catalogue_key("Plugin version mismatch \u2014 restart DaVinci Resolve");
  return nullptr;
}

pipeline_item source_item(int state, bool mismatch, int width, int height) {
  // The item starts out amber, which is what waiting and mismatch keep; the branches below change
  // the dot only for the other cases.
  pipeline_item item{catalogue_key("Resolve"), {}, true, true, status_amber};
  if (state == 0) {
    item.value = catalogue_key("not connected");
    item.dot = pipeline_grey;
    return item;
  }
  if (state == 2 && !mismatch) item.dot = status_green;
  if (mismatch) {
    item.value = catalogue_key("plugin mismatch");
  } else if (state == 1) {
    item.value = catalogue_key("waiting");
  } else if (width <= 0) {
    item.value = catalogue_key("connected");
  } else {
    // The size is finished text, not a catalogue key, so the flag keeps it from being looked up as
    // one.
    item.value = fmt::format("{} \u00d7 {}", width, height);
    item.value_translated = false;
  }
  return item;
}

// The tests run from the least ready condition upwards, so "streaming" needs a started output,
// state 2 and no mismatch. Off and idle both keep the grey dot.
pipeline_item ndi_item(bool started, bool to_recorder, int state, bool mismatch) {
  pipeline_item item{"NDI", {}, false, true, pipeline_grey};
  if (!started) {
    item.value = catalogue_key("off");
  } else if (state == 0) {
    item.value = catalogue_key("idle");
  } else if (state == 1 || mismatch) {
    item.value = catalogue_key("ready");
    item.dot = status_amber;
  } else {
    item.value = to_recorder ? catalogue_key("recording (test)") : catalogue_key("streaming");
    item.dot = status_green;
  }
  return item;
}

pipeline_item audio_item(bool audio_enabled) {
  return {catalogue_key("Audio"), audio_enabled ? catalogue_key("included") : catalogue_key("off"), true, true, audio_enabled ? status_green : pipeline_grey};
}

}  // namespace kd::panel_rules
