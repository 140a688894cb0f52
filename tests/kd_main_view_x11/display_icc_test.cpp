// The display's ICC profile in KavoDisplay's own window: the profile on the X screen's root window
// (set as a colour-management tool sets it, before the main view starts) is baked into the display
// pass's 3D LUT while "use_icc" is on, and a new profile replaces that texture instead of adding one.
// gtest first: Xlib defines None and other short macros that clash with gtest's names.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
// clang-format on

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "network/wire/wire_enums.h"
#include "system/gpu/texture_desc.h"
#include "system/resources/resource_system.h"
#include "tests/kd_main_view_x11/card_readback.h"
#include "tests/kd_main_view_x11/frame_sender.h"
#include "tests/kd_main_view_x11/main_view_app.h"
#include "tests/kd_main_view_x11/road_steps.h"
#include "tests/support/prerequisite.h"
#include "tests/support/temp_dir.h"

namespace {

using kd::test::adobe_rgb_path;
using kd::test::colour;
using kd::test::expect_window;
using kd::test::main_view_app;
using kd::test::srgb_path;

kavo::fbvector<uint8_t> file_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return kavo::fbvector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The screen's profile property on the root window for the scope's life.
class root_window_profile {
 public:
  explicit root_window_profile(const kavo::fbvector<uint8_t>& bytes) : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    XChangeProperty(display_, DefaultRootWindow(display_), atom(), XA_CARDINAL, 8, PropModeReplace, bytes.data(),
                    static_cast<int>(bytes.size()));
    XSync(display_, False);
  }
  ~root_window_profile() {
    if (display_ == nullptr) return;
    XDeleteProperty(display_, DefaultRootWindow(display_), atom());
    XCloseDisplay(display_);
  }
  root_window_profile(const root_window_profile&) = delete;
  root_window_profile& operator=(const root_window_profile&) = delete;

 private:
  Atom atom() const { return XInternAtom(display_, "_ICC_PROFILE", False); }
  Display* display_;
};

// Live 3D textures: the display processing's empty LUT and the ICC LUT here, no user LUT.
size_t live_3d_textures() {
  size_t count = 0;
  auto* resources = kavo::system::resource_system::ptr;
  for (uint32_t index : resources->live_texture_indices()) {
    kavo::system::texture_desc desc;
    if (resources->get_texture_desc(resources->handle_of(index), desc) && desc.type == 1) ++count;
  }
  return count;
}

TEST(main_view_display_icc, the_screens_profile_transforms_the_card_while_use_icc_is_on_and_a_new_one_replaces_it) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  KAVO_REQUIRE_PREREQUISITE(std::filesystem::exists(adobe_rgb_path) && std::filesystem::exists(srgb_path),
                            "colord-data's profiles", "scripts/setup.sh installs colord-data");
  const kavo::fbvector<uint8_t> adobe = file_bytes(adobe_rgb_path), srgb = file_bytes(srgb_path);
  const std::vector<colour> card = kd::test::values_of(kd::test::card_points());
  const std::vector<colour> expected_adobe = kd::test::transicc_from_srgb(adobe_rgb_path, card);
  ASSERT_FALSE(expected_adobe.empty()) << "transicc (liblcms2-utils) failed";

  root_window_profile profile(adobe);
  const std::string stream = kavo::test::unique_name("kd_icc");
  kd::test::temporary_home home(kd::test::road_config(stream) + "use_icc=false\n");
  kd::test::frame_sender sender(stream);

  // Steps that wait until frames sent after the change were processed and drawn, then read the window.
  auto since_time = std::make_shared<double>(0);
  auto seen_at = std::make_shared<int>(-1);
  auto shown_after_change = [&](kd::test::window_pixels& shot) {
    return [&shot, since_time, seen_at](main_view_app& a) {
      if (*seen_at < 0) {
        if (a.main_view().processing.last_header.time >= *since_time + 3) *seen_at = a.draws;
        return false;
      }
      if (a.draws < *seen_at + 3) return false;
      shot = kd::test::read_main_window();
      *seen_at = -1;
      return true;
    };
  };
  auto change = [&](std::function<void(kd::MainView&)> what) {
    return [what, since_time](main_view_app& a) {
      what(a.main_view());
      *since_time = a.main_view().processing.last_header.time;
      return true;
    };
  };

  kd::test::window_pixels icc_off, through_adobe, through_srgb, paused_adobe;
  kavo::system::texture adobe_lut{}, last_lut{};
  size_t textures_3d_before = 0, textures_3d_after = 0;
  bool built_while_off = true, old_lut_live = true;
  std::vector<kd::test::road_step> steps = {
      {"start",
       [&](main_view_app& a) {
         sender.stream({kd::test::card_frame(kavo::network::pixel_format::RGB8U, 4)});
         EXPECT_FALSE(a.main_view().icc.icc_profile.empty()) << "the screen's profile was not read";
         return true;
       }},
      {"use_icc off", shown_after_change(icc_off)},
      {"switch on", change([&](kd::MainView& view) {
         built_while_off = static_cast<bool>(view.icc.icc_lut);
         EXPECT_TRUE(view.icc.icc_lut_pending);
         view.settings.use_icc = true;
       })},
      {"through the screen's profile", shown_after_change(through_adobe)},
      {"sRGB profile", change([&](kd::MainView& view) {
         adobe_lut = view.icc.icc_lut;
         textures_3d_before = live_3d_textures();
         view.update_icc(srgb);
       })},
      {"through sRGB", shown_after_change(through_srgb)},
      // With the stream paused, more profiles one after another: each replaces the texture, and the
      // kept picture is shown again through the last.
      {"pause the stream",
       [&](main_view_app&) {
         sender.stream({});
         return true;
       }},
      kd::test::pause_for(std::chrono::milliseconds(1000)),  // the stream's clean-up done
      {"swap profiles", change([&](kd::MainView& view) { view.update_icc(adobe); })},
      kd::test::pause_for(std::chrono::milliseconds(100)),
      {"swap again", change([&](kd::MainView& view) { view.update_icc(srgb); })},
      kd::test::pause_for(std::chrono::milliseconds(100)),
      {"and again", change([&](kd::MainView& view) { view.update_icc(adobe); })},
      {"count",
       [&](main_view_app& a) {
         if (*seen_at < 0) *seen_at = a.draws;
         if (a.draws < *seen_at + 6) return false;  // the deferred releases ran
         textures_3d_after = live_3d_textures();
         last_lut = a.main_view().icc.icc_lut;
         old_lut_live = kavo::system::resource_system::ptr->texture_is_valid(adobe_lut);
         paused_adobe = kd::test::read_main_window();
         return true;
       }},
  };
  main_view_app app;
  EXPECT_EQ(kd::test::run_steps(app, steps, std::chrono::seconds(30)), "");

  EXPECT_FALSE(built_while_off) << "the ICC LUT waits for use_icc";
  expect_window(kd::test::window_at(icc_off, kd::test::card_points()), card, 1, "use_icc off");
  kd::test::save_png(through_adobe, home.screenshot_path("main_view_display_icc_adobe_rgb"));
  expect_window(kd::test::window_at(through_adobe, kd::test::card_points()), expected_adobe, 2, "the screen's profile");
  expect_window(kd::test::window_at(through_srgb, kd::test::card_points()), card, 1, "an sRGB profile");
  expect_window(kd::test::window_at(paused_adobe, kd::test::card_points()), expected_adobe, 2,
                "the paused picture through the last profile");
  EXPECT_TRUE(adobe_lut);
  EXPECT_TRUE(last_lut);
  EXPECT_NE(last_lut, adobe_lut);
  EXPECT_FALSE(old_lut_live) << "the first profile's texture was never released";
  EXPECT_EQ(textures_3d_after, textures_3d_before) << "live 3D textures after three more profiles";
}

}  // namespace
