#pragma once
// Stereo routing of published frames. A right eye always goes out as the stereo right half; a left eye
// rendered within 250 ms after a right eye (of the same publisher context) goes out as the stereo left
// half, again for repeated renders of the same time; both carry the render time's bit pattern as pair
// id, by which the display application joins them. Anything else is mono.
#include <cstdint>

enum class RemoteEye : int32_t { left = 0, right = 1 };  // left also stands for mono
enum class PreviewEyeTag : int32_t { mono = 0, stereo_left = 1, stereo_right = 2 };

struct stereo_state {
  bool right_pending = false;
  bool left_paired = false;
  uint64_t pair_time = 0;  // bit pattern of the paired render time
  int64_t right_time = 0;  // steady clock of the last right eye, ns; 0 = none
};

inline constexpr int64_t stereo_pair_window_ns = 250'000'000;

PreviewEyeTag route_frame(stereo_state& state, RemoteEye eye, uint64_t time_bits, int64_t now_ns);

const char* preview_eye_tag_text(PreviewEyeTag tag);  // "mono", "stereo-left", "stereo-right"
