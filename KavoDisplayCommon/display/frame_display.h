#pragma once
// The display processing: the frame texture turned into the picture the preview shows, in two passes
// on the main thread, and that picture drawn behind the UI.
//
// The image pass applies blanking, gamma and gain, the view mode, the user's 3D LUT and the mask tool
// into `image_output`, a render target from the texture pool that the caller takes after each process
// (for the NDI feed, or to release it) by setting the member to 0. The display pass applies the
// display's ICC transform as a 3D LUT, or the PQ preview, into `display_output`, which is kept and
// reshaped when the frame's size changes. With neither to apply, the display pass would copy the
// image pass's picture: the image pass then draws into `display_output` itself, and `image_output`
// stays 0 (image_pass_output() names the picture either way). Both run at the size the view shows the
// picture at when that is smaller than the frame, `display_output` in half float, else at the frame's
// size in 32-bit float, as they do while a full_size_reader lives or no view has said its size
// (pass_target.h); values above 1 and below 0 survive the chain either way.
#include <cstdint>

#include "KavoDisplayCommon/display/frame_display_programs.h"
#include "KavoDisplayCommon/display/pass_target.h"
#include "color/lut/lut.h"
#include "system/gpu/resource_id.h"

namespace kd {

class FrameDisplay {
 public:
  // Settings of the next process, set by the main view before each run.
  float output_blanking = 0.0f;  // letterbox aspect ratio; up to 0.01 none
  float gamma = 1.0f;
  float gain = 1.0f;
  int32_t mode = 0;  // 1 red, 2 green, 3 blue, 4 luminance; any other value colour
  bool preview_pq = false;
  bool pq_raw = false;            // the PQ signal is shown raw: no ICC transform
  int32_t preview_primaries = 0;  // of the PQ signal: 0 BT.2020, 1 P3-D65, other BT.709
  float headroom = 1.0f;
  bool use_lut = false;
  bool mask_enabled = false;
  float mask_opacity = 0.0f;  // how much the area outside the mask is darkened
  int32_t lut_size = 0;
  kavo::color::lut_domain lut_domain;  // the input range the user's LUT spans

  kavo::system::texture lut_texture{};
  kavo::system::texture image_output{};
  kavo::system::texture display_output{};
  program_variants image_programs{program_variants::pass::image};
  program_variants display_programs{program_variants::pass::display};
  kavo::system::texture empty_lut{};  // bound where a program's LUT slot has no LUT
  // Counts the processes that (re)wrote `display_output`: the still picture's content key.
  uint64_t display_output_changes = 0;
  // The size in pixels the view shows the picture at, set by the view that draws it before the process;
  // 0 x 0 while no view has said.
  pass_extent shown_size{};
  // The full_size_reader objects alive.
  int32_t full_size_readers = 0;
  // The frame's size of the picture in `display_output`, whatever size the passes ran at: what the
  // views fit into the window and what the user reads as the picture's resolution.
  pass_extent frame_size{};

  // Builds both programs for a frame without any step set (the other sets come when a frame needs them)
  // and the empty LUT; false (logged) when one of them cannot be had.
  bool init();
  // Gives back every GPU object held, image_output included.
  void release();
  // The user's LUT into `lut_texture` (kept and updated in place), its domain kept and `use_lut` set;
  // a LUT whose domain is empty or not finite is not applied (logged). Main thread.
  void update_lut(kavo::color::lut& lut);
  // Both passes into the current frame for `input` (nothing happens for a dead or empty input);
  // `icc_lut` 0 means no ICC transform. The window size is in the UI's display unit, the unit of the
  // mouse that drags the mask. Main thread, inside a frame.
  void process(kavo::system::texture input, kavo::system::texture icc_lut, unsigned window_width,
               unsigned window_height);
  // The image pass's picture of the last process: `image_output` until the caller takes it, or
  // `display_output` when no display pass ran. Valid until the next process.
  kavo::system::texture image_pass_output() const { return image_output ? image_output : display_output; }
  // The frame's size of the picture shown; 0 x 0 while `display_output` holds none.
  pass_extent picture_size() const;
  // Where the passes would draw a frame of `input` now.
  pass_target target_for(kavo::system::texture input) const;
  // `display_output` has another size or format than a process of `input` would give it now (the view
  // was resized, a reader came or went): a picture that stands needs the passes again.
  bool picture_outdated(kavo::system::texture input) const;
  // `display_output` fitted and centred in the window, into the UI's background draw list, with the
  // mask's outline while it is dragged. `still`: the picture is expected to stand (no frames come), so
  // the renderer copies what it drew until the next process. Main thread, inside a UI frame.
  void draw(unsigned window_width, unsigned window_height, bool still = false);
};

}  // namespace kd
