#pragma once
// What the capture window's "Status" header says about the capture: the status name and its colour,
// and the requested and active source.
#include <imgui.h>

#include <cstdint>

#include "KavoDisplayCommon/audio/system_audio_capture_types.h"

namespace kd {

// "Stopped", "Starting...", "Capturing", "Error", "Permission Denied", "Unavailable", and "Unknown" for
// a value the capture does not define, in the language chosen at start.
const char* capture_status_name(uint32_t status);

// Colour of the status line (ImU32: 0xAABBGGRR): yellow while starting, green while capturing, red
// for an error or a refused permission, grey otherwise.
ImU32 capture_status_colour(uint32_t status);

// The source asked for: "System Wide" unless `requested_mode` is 1; then the requested id, or
// "App Audio" when it is empty. Translated texts; a returned id lives as long as `info`.
const char* requested_source_text(const SystemAudioCaptureInfo& info);

// The source captured: "System Wide" unless `active_mode` is 1; then the source's name, else the
// requested id, else "App Audio".
const char* active_source_text(const SystemAudioCaptureInfo& info);

}  // namespace kd
