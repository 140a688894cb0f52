#pragma once
// The rules behind what the Input, Display and Preview panels show, apart from their drawing: where the
// picture goes in the preview, how a frame rate reads, the Input card's status line and the pipeline
// row's three items. Texts are the English catalogue keys; the panels translate those marked so.
#include <cstdint>
#include <optional>
#include <string>

#include "KavoDisplayCommon/display/picture_fit.h"

namespace kd::panel_rules {

// Status colours, 32-bit ABGR as Dear ImGui packs them.
inline constexpr uint32_t status_green = 0xff78c85a;
inline constexpr uint32_t status_amber = 0xff48bee8;
inline constexpr uint32_t pipeline_grey = 0xff7c7878;
inline constexpr uint32_t input_card_grey = 0xff9c9696;

// The picture of `width` x `height` as large as fits in a preview area of `area_width` x `area_height`,
// aspect kept and centred; its position is relative to the area's top-left. None for a picture with a
// side below 1 texel or an area without room.
std::optional<picture_rect> preview_picture(float width, float height, float area_width, float area_height);

// A stream's frame rate as the status row and the Input card show it: a whole number when the rate is
// within 0.021 of one ("24", "25" for 25.02), else two decimals ("23.98", "29.97"); "" for none (0,
// negative, not finite).
std::string frame_rate_text(double fps);

// The Input card's status line. `client`: a frame-socket client exists; `receiver_connected`: a
// texture-sharing server is connected; `state` is the connection state (0 none, 1 waiting, 2 receiving).
struct input_status {
  const char* text;  // translated by the caller
  uint32_t dot;
  bool no_signal;  // the source rows show no rate and no format
};
input_status input_status_of(bool client, bool receiver_connected, bool mismatch, int state);

// The status row's notice while there is no picture to describe (nullptr while receiving), as a
// catalogue key. `link_lost`: the link's time-out closed the last connection after its frames had come.
const char* status_row_notice(int state, bool mismatch, bool link_lost);

// One item of the pipeline row: a label, a value (empty: none) and the dot's colour.
struct pipeline_item {
  const char* label;
  std::string value;
  bool label_translated;
  bool value_translated;
  uint32_t dot;
};
// The picture source; `width` x `height` is the processed picture's size (0 when there is none).
pipeline_item source_item(int state, bool mismatch, int width, int height);
// The NDI output; `started`: its runtime and sender run; `to_recorder`: its sends go to the built-in
// test recorder, not to an NDI runtime, so a stream that runs is said to be recorded.
pipeline_item ndi_item(bool started, bool to_recorder, int state, bool mismatch);
// The audio carried with the NDI output.
pipeline_item audio_item(bool audio_enabled);

}  // namespace kd::panel_rules
