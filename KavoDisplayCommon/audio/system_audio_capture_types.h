#pragma once
// The settings and the status of system audio capture, passed by value between the capture, the main
// view, the audio panel and the capture window.
#include <cstdint>

#include "core/fbstring.h"

namespace kd {

// The id of the application captured until the user chooses another.
inline constexpr const char* default_capture_app_id = "com.blackmagic-design.DaVinciResolve";

struct SystemAudioCaptureConfig {
  bool enabled = false;
  // Stored and compared; capture follows the sound server's own format.
  int32_t sample_rate = 48000;
  int32_t channels = 2;
  kavo::fbstring device_id;
  int32_t mode = 1;  // 0 system-wide, 1 one application
  kavo::fbstring app_bundle_id = default_capture_app_id;
};

enum SystemAudioCaptureStatus : uint32_t {
  capture_stopped = 0,
  capture_starting = 1,
  capture_capturing = 2,
  capture_error = 3,
  capture_no_permission = 4,
  capture_unavailable = 5,
};

// Permission values of get_permission_status and SystemAudioCaptureInfo::permission.
enum SystemAudioCapturePermission : uint32_t {
  capture_permission_not_granted = 0,
  capture_permission_not_requested = 1,
  capture_permission_denied = 2,
  capture_permission_granted = 3,
  capture_permission_unavailable = 4,
};

struct SystemAudioCaptureInfo {
  uint32_t status = capture_stopped;
  uint32_t permission = capture_permission_not_granted;
  uint32_t sample_rate = 0;  // while capturing
  uint32_t channels = 0;
  uint32_t bits_per_sample = 32;
  kavo::fbstring source_name;
  kavo::fbstring error;  // the last error; empty when none
  uint64_t frames_captured = 0;
  uint64_t overruns = 0;
  int32_t requested_mode = 0;
  int32_t active_mode = 0;  // 1 while an application's streams are captured
  kavo::fbstring requested_bundle_id;
  bool fell_back = false;  // the application was not found: system-wide instead
  kavo::fbstring fallback_reason;
};

}  // namespace kd
