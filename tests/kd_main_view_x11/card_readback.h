#pragma once
// The card's patches and marker read back from the main view (its processed picture) and from the
// window, and the references they are compared with: OpenColorIO for a .cube, transicc for a profile.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "KavoDisplayCommon/main_view/main_view.h"
#include "tests/kd_main_view_x11/main_view_app.h"

namespace kd::test {

using colour = std::array<double, 3>;

// A patch centre (card pixels) and the 8-bit codes the RGB8U card carries there.
struct card_point {
  int x, y;
  int r, g, b;
  colour value() const { return {r / 255.0, g / 255.0, b / 255.0}; }
};
// The card's patches, then its marker.
std::vector<card_point> card_points();
std::vector<colour> values_of(const std::vector<card_point>& points);

// The processed picture (`display_output`) at the points. Main thread, between frames.
std::vector<colour> processed_at(kd::MainView& view, const std::vector<card_point>& points);
// The window's pixels at the points, with the card fitted and centred.
std::vector<uint32_t> window_at(const window_pixels& shot, const std::vector<card_point>& points);

// 0xRRGGBB of a colour in 0..1, rounded as an 8-bit window shows it.
uint32_t rgb_code(const colour& c);

// Each processed colour within `tolerance` of its expected one in every channel; `what` names the case.
void expect_near(const std::vector<colour>& got, const std::vector<colour>& expected, double tolerance,
                 const std::string& what);

// Each window pixel within `codes` of its expected colour in every channel; `what` names the case.
void expect_window(const std::vector<uint32_t>& got, const std::vector<colour>& expected, int codes,
                   const std::string& what);

// colord-data's profiles (scripts/setup.sh installs them).
constexpr const char* adobe_rgb_path = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
constexpr const char* srgb_path = "/usr/share/color/icc/colord/sRGB.icc";

// OpenColorIO's linear evaluation of the .cube file at `inputs`; empty when the peer failed.
std::vector<colour> ocio_linear(const std::string& cube_path, const std::vector<colour>& inputs);
// transicc from sRGB to the profile at `inputs`; empty when it failed.
std::vector<colour> transicc_from_srgb(const std::string& profile_path, const std::vector<colour>& inputs);

}  // namespace kd::test
