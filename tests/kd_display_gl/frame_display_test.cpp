// The display processing on a started GPU system: both passes read back and compared with the CPU
// reference of their formulas (frame_display_reference.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "KavoDisplayCommon/display/frame_display.h"
#include "KavoDisplayCommon/display/full_size_reader.h"
#include "color/lut/lut.h"
#include "system/passes/builtin_pass_common.h"
#include "system/passes/render_pass.h"
#include "system/resources/texture_pool.h"
#include "tests/imgui/ui_frames.h"
#include "tests/kd_bridges_gl/bridge_gpu.h"
#include "tests/kd_display_gl/frame_display_reference.h"
#include "tests/support/temp_dir.h"
#include "tools/frame_link/test_card.h"

namespace {

using kavo::system::texture;
using kavo::test::bridge_gpu;
using kavo::test::reference_lut;
using kavo::test::rgb;

// A smooth, plainly non-identity lattice: channels exchanged and bent.
rgb bent(double r, double g, double b) { return {0.2 + 0.6 * g * g, 1.0 - r, 0.5 * b + 0.25 * r * g}; }

// std::to_string prints six decimals, so two colours that differ by less than 1e-6 read the same
// in a failure message.
std::string text(const rgb& c) {
  return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ")";
}

// Owns every texture the tests make, while the display keeps its own output, its LUT and its
// programs. Settings written to display stay in force between process calls, so a test that runs
// several cases sets each value again where the last case left another.
class frame_display_gpu : public ::testing::Test {
 protected:
  // The live textures are counted after the GPU system is up and before init, so whatever init and
  // later frames create must be gone again for the release test's count to match.
  void SetUp() override {
    ASSERT_TRUE(gpu.start()) << "no GL 4.5 context: needs headless EGL (Mesa llvmpipe)";
    live_before = kavo::system::resource_system::ptr->live_texture_indices().size();
    // in_frame's own result is checked by the first assertion; what init returned is carried out
    // of the lambda in this flag and checked on its own.
    bool initialised = false;
    ASSERT_TRUE(gpu.in_frame([&] { initialised = display.init(); }));
    ASSERT_TRUE(initialised) << gpu.log.text();
  }
  // The release test has already called display.release when this runs, so a second release on an
  // emptied display has to be harmless. That test also clears owned, so nothing in it is released
  // twice.
  void TearDown() override {
    display.release();
    for (texture t : owned) bridge_gpu::release(t);
  }

  // A frame texture of `colours` (one row after another), the blue sample first as uploads give it.
  texture frame_of(const std::vector<rgb>& colours, int width, int height) {
    std::vector<float> texels;
    for (const rgb& c : colours) {
      // Stored order is blue, green, red, alpha. The image pass puts the channels back, so what is
      // read from the display is in the order of colours again.
      for (const double v : {c[2], c[1], c[0], 1.0}) texels.push_back(static_cast<float>(v));
    }
    const texture t = bridge_gpu::upload(texels, width, height, texture::RGBA32F);
    // From here TearDown releases it; callers just use the handle and need not keep it alive.
    owned.push_back(t);
    return t;
  }
  texture row_of(const std::vector<rgb>& colours) { return frame_of(colours, static_cast<int>(colours.size()), 1); }

  // A 3D texture of the lattice, red fastest, as the colour library lays a LUT out.
  texture lut_texture_of(const reference_lut& lut) {
    std::vector<float> texels;
    for (int b = 0; b < lut.n; ++b) {
      for (int g = 0; g < lut.n; ++g) {
        for (int r = 0; r < lut.n; ++r) {
          // The index is divided by n - 1 and not n, so the last entry lies exactly at 1.0: with
          // 33 points, index 16 is 0.5 and index 32 is 1.
          const rgb v = lut.value(r / double(lut.n - 1), g / double(lut.n - 1), b / double(lut.n - 1));
          for (const double c : {v[0], v[1], v[2], 1.0}) texels.push_back(static_cast<float>(c));
        }
      }
    }
    kavo::system::texture_desc desc;
    desc.type = 1;
    desc.width = desc.height = desc.depth = lut.n;
    desc.pixel_format = texture::RGBA32F;
    // A pointer with a size in bytes, not in floats. It points into the local texels, which ends
    // with this function, so the texture has to be created before the return.
    desc.data = {texels.data(), texels.size() * sizeof(float)};
    const texture t = kavo::system::resource_system::ptr->new_texture(desc);
    owned.push_back(t);
    return t;
  }

  // Builds the LUT as the user's LUT would arrive, then hands it to the image pass. An assertion
  // that fails in here leaves this helper alone, so the calling test still runs on.
  void load_user_lut(const reference_lut& lut) {
    kavo::color::lut parsed;
    // The identity is made for its size: it allocates the n * n * n entries, and the loops below
    // overwrite each of them.
    parsed.create_identity(static_cast<unsigned>(lut.n));
    kavo::fbvector<float>& values = parsed.get_lut_data();
    size_t i = 0;
    for (int b = 0; b < lut.n; ++b) {
      for (int g = 0; g < lut.n; ++g) {
        for (int r = 0; r < lut.n; ++r) {
          const rgb v = lut.value(r / double(lut.n - 1), g / double(lut.n - 1), b / double(lut.n - 1));
          // Three floats an entry with no alpha, unlike the texture above; i runs on through all
          // the loops, so their nesting, red innermost, is what sets the layout.
          for (int k = 0; k < 3; ++k) values[i++] = static_cast<float>(v[k]);
        }
      }
    }
    // update_lut also turns use_lut on, which is why tests that switched it off get it back with
    // the next LUT.
    ASSERT_TRUE(gpu.in_frame([&] { display.update_lut(parsed); }));
    ASSERT_TRUE(display.lut_texture);
  }

  // Both passes over `input` in one frame; the display pass's output read back as colours. The
  // image pass's output is taken and kept in `image` as its callers take it (it is the display
  // pass's output when no display pass ran).
  std::vector<rgb> process(texture input, texture icc_lut = {}, unsigned window_width = 64, unsigned window_height = 64) {
    EXPECT_TRUE(gpu.in_frame([&] { display.process(input, icc_lut, window_width, window_height); }));
    // The exchange leaves display.image_output empty, so ownership passes to the fixture: read
    // puts the handle into owned. Left in place, the display would still hold it at its next
    // process.
    image = read(display.image_output ? std::exchange(display.image_output, texture{}) : display.display_output);
    return read(display.display_output);
  }
  // Reads a texture back as colours and drops alpha. An empty handle gives an empty vector, which
  // expect_near then reports as a size mismatch.
  std::vector<rgb> read(texture t) {
    std::vector<rgb> out;
    if (!t) return out;
    const auto values = bridge_gpu::read<float>(t, GL_RGBA, GL_FLOAT, 4);
    for (size_t i = 0; i + 3 < values.size(); i += 4) out.push_back({values[i], values[i + 1], values[i + 2]});
    // A texture that is neither known here nor the display's current output was handed over to the
    // test, so it is adopted for TearDown. The display's output must stay out of owned, or it
    // would be released behind the display's back.
    if (std::find(owned.begin(), owned.end(), t) == owned.end() && t != display.display_output) owned.push_back(t);
    return out;
  }

  // The tolerance is absolute and applies to each channel. With 0.0 the values must be equal, and
  // a NaN in either picture fails at any tolerance.
  static void expect_near(const std::vector<rgb>& got, const std::vector<rgb>& expected, double tolerance,
                          const std::string& what) {
    // Stops before the loop, which indexes both vectors by the size of got.
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(got[i][k], expected[i][k], tolerance)
            << what << ", texel " << i << ": " << text(got[i]) << " for " << text(expected[i]);
      }
    }
  }

  // Declared before display so that it is destroyed after it: members go in reverse order, and the
  // display's resources belong to this GPU system.
  bridge_gpu gpu;
  kd::FrameDisplay display;
  // Textures that TearDown releases: inputs, ICC LUTs, and image-pass outputs taken from the
  // display.
  std::vector<texture> owned;
  // What the image pass drew in the last call of process; each call replaces it.
  std::vector<rgb> image;
  size_t live_before = 0;
};

// Tests pick patches by position, the grey of 0.25 at index 2 and pure red at index 3, so new
// colours belong at the end. The last patch has a negative sample and one above 1, which clamping
// or a plain power function would spoil.
const std::vector<rgb> card = {{0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}, {0.25, 0.25, 0.25}, {1.0, 0.0, 0.0},
                               {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}, {0.8, 0.4, 0.1},   {-0.25, 0.5, 2.0}};

TEST_F(frame_display_gpu, gain_and_gamma_follow_the_formula_with_the_sign_of_negative_samples_kept) {
  struct row {
    float gamma, gain;
  };
  // The first row changes nothing, so a failure there points at the channel order or the read back
  // and not at the formula. The others bend with gamma alone and then with both, on either side of
  // 1.
  const row rows[] = {{1.0f, 1.0f}, {2.0f, 1.0f}, {2.0f, 2.0f}, {0.5f, 0.75f}, {2.2f, 1.0f}};
  const texture input = row_of(card);
  for (const row& r : rows) {
    display.gamma = r.gamma;
    display.gain = r.gain;
    std::vector<rgb> expected;
    // The reference takes the texel as the texture stores it, blue first, hence the swapped
    // channels; its result is in display order.
    for (const rgb& c : card) expected.push_back(kavo::test::image_pass({c[2], c[1], c[0]}, {r.gamma, r.gain, 0, nullptr}));
    const auto shown = process(input);
    expect_near(shown, expected, 1e-4, "gamma " + std::to_string(r.gamma) + " gain " + std::to_string(r.gain));
    expect_near(image, expected, 1e-4, "image pass");
  }
  // The named case: a grey of 0.25 through gamma 2 is 0.5.
  display.gamma = 2.0f;
  display.gain = 1.0f;
  // Gamma is applied as the exponent 1 / gamma: 0.25 to the power 1 / 2 is 0.5. This number does
  // not come from the reference, so a mistake shared by shader and reference would still show.
  EXPECT_NEAR(process(input)[2][0], 0.5, 1e-4);
}

TEST_F(frame_display_gpu, view_modes_show_one_channel_or_the_luminance_and_any_other_mode_shows_colour) {
  const texture input = row_of(card);
  // 1 to 4 are the single channels and the luminance; 9 and -1 lie outside the modes on either
  // side and must give the same picture as 0.
  for (const int mode : {0, 1, 2, 3, 4, 9, -1}) {
    display.mode = mode;
    std::vector<rgb> expected;
    for (const rgb& c : card) expected.push_back(kavo::test::image_pass({c[2], c[1], c[0]}, {1.0, 1.0, mode, nullptr}));
    expect_near(process(input), expected, 1e-4, "mode " + std::to_string(mode));
  }
  display.mode = 4;
  // 0.2126 is the Rec. 709 weight of red. The green channel is read on purpose: it is 0 in the
  // colour picture, so the value also shows that luminance is written to the other channels and
  // not to red alone.
  EXPECT_NEAR(process(input)[3][1], 0.2126, 1e-4) << "pure red in luminance mode";
}

TEST_F(frame_display_gpu, a_gamma_of_0_counts_as_the_smallest_usable_one) {
  // The smallest gamma of 0.01 means an exponent of 100, so the samples stay near or below 1:
  // 1.005 becomes about 1.65, where 2.0 would become about 1.3e30 and an absolute tolerance would
  // mean nothing.
  const std::vector<rgb> colours = {{0.5, 0.9, 1.0}, {1.005, 0.0, -0.5}};
  const texture input = row_of(colours);
  display.gamma = 0.0f;
  std::vector<rgb> expected;
  for (const rgb& c : colours) expected.push_back(kavo::test::image_pass({c[2], c[1], c[0]}, {0.01, 1.0, 0, nullptr}));
  const auto shown = process(input);
  for (const rgb& c : shown) {
    // An exponent of 1 / 0 would turn 1.005 into infinity. Checking for finite values first names
    // that case plainly.
    for (const double v : c) EXPECT_TRUE(std::isfinite(v)) << text(c);
  }
  expect_near(shown, expected, 1e-4, "gamma 0");
}

TEST_F(frame_display_gpu, blanking_2_39_blacks_the_rows_outside_the_active_picture) {
  const std::vector<rgb> grey(1920 * 1080, rgb{0.5, 0.5, 0.5});
  const texture input = frame_of(grey, 1920, 1080);
  // The active height is 1920 / 2.39, about 803.3 rows, which leaves about 138.3 rows above and
  // below.
  display.output_blanking = 2.39f;
  ASSERT_TRUE(gpu.in_frame([&] { display.process(input, {}, 1920, 1080); }));
  // One column is enough, as blanking depends on the row alone; it saves reading back two million
  // texels.
  std::vector<float> column(1080 * 4);
  // A region one texel wide, 1080 high and one deep at the left edge. The buffer size is in bytes,
  // and GL reports an error instead of writing if the region needs more.
  glGetTextureSubImage(kavo::system::resource_system::ptr->get_texture_handle(display.display_output), 0, 0, 0, 0, 1,
                       1080, 1, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(column.size() * sizeof(float)), column.data());
  for (int y = 0; y < 1080; ++y) {
    // A row counts by its centre: 137.5 lies above the edge at about 138.3 and is black, 138.5 is
    // picture. At the lower edge, about 941.7, row 941 is still picture and 942 is black, so 138
    // rows go on each side.
    const bool blank = y <= 137 || y >= 942;
    EXPECT_NEAR(column[y * 4], blank ? 0.0f : 0.5f, 1e-6) << "row " << y;
    // Blanked rows are opaque black, not transparent.
    EXPECT_EQ(column[y * 4 + 3], 1.0f) << "row " << y;
  }
  // 0.01 and less blanks nothing.
  for (const float blanking : {0.01f, 0.0f, -2.0f}) {
    display.output_blanking = blanking;
    const std::vector<rgb> small(16 * 64, rgb{0.5, 0.5, 0.5});
    expect_near(process(frame_of(small, 16, 64)), small, 1e-6, "blanking " + std::to_string(blanking));
  }
}

TEST_F(frame_display_gpu, the_mask_darkens_outside_the_dragged_rectangle_by_its_opacity) {
  kavo::test::ui_frames ui;
  const std::vector<rgb> light(80 * 60, rgb{0.8, 0.8, 0.8});
  const texture input = frame_of(light, 80, 60);
  display.mask_enabled = true;
  display.mask_opacity = 0.75f;
  // Presses at the first point and runs a UI frame there, so that ImGui records it as the place of
  // the click, then moves without letting go. The button is still down on return: the mask is
  // drawn while the drag lasts.
  const auto drag = [&](float x0, float y0, float x1, float y1) {
    ui.move_mouse(x0, y0);
    ui.mouse_button(true);
    ui.frame([] {}, false);
    ui.move_mouse(x1, y1);
  };
  const auto run_in_ui_frame = [&] {
    std::vector<rgb> shown;
    // process has to run inside the UI frame, since the mask takes the drag from ImGui's mouse
    // state, and the UI frame inside the GPU frame, since process draws.
    EXPECT_TRUE(gpu.in_frame([&] { ui.frame([&] { display.process(input, {}, 800, 600); }, false); }));
    return read(display.display_output);
  };
  // The 80 x 60 frame fills the 800 x 600 window: the drag covers texture coordinates 0.25 to 0.75.
  for (const bool reversed : {false, true}) {
    // Dragging from the lower right to the upper left must give the same rectangle, so the two
    // corners have to be sorted before they are used as minimum and maximum.
    if (reversed) {
      drag(600.0f, 450.0f, 200.0f, 150.0f);
    } else {
      drag(200.0f, 150.0f, 600.0f, 450.0f);
    }
    const auto shown = run_in_ui_frame();
    ASSERT_EQ(shown.size(), light.size());
    for (int y = 0; y < 60; ++y) {
      for (int x = 0; x < 80; ++x) {
        // 0.25 to 0.75 of 80 columns is 20 to 60, and of 60 rows 15 to 45. By texel centres the
        // last ones inside are 59 and 44.
        const bool inside = x >= 20 && x <= 59 && y >= 15 && y <= 44;
        // Outside, an opacity of 0.75 leaves a quarter of the light: 0.8 * (1 - 0.75) = 0.2.
        ASSERT_NEAR(shown[y * 80 + x][0], inside ? 0.8 : 0.2, 1e-5) << x << ", " << y << (reversed ? " reversed" : "");
      }
    }
    // The release needs a UI frame of its own, or the next press would not be seen as a new click
    // and the old start point would remain.
    ui.mouse_button(false);
    ui.frame([] {}, false);
  }
  // No drag, or the tool off while dragging: no mask.
  expect_near(run_in_ui_frame(), light, 1e-6, "no drag");
  drag(200.0f, 150.0f, 600.0f, 450.0f);
  display.mask_enabled = false;
  expect_near(run_in_ui_frame(), light, 1e-6, "mask tool off");
}

TEST_F(frame_display_gpu, luts_in_both_passes_are_sampled_at_texel_centres_at_and_between_lattice_points) {
  for (const int n : {33, 64}) {
    // bent exchanges channels and is not linear, so swapped axes, a transposed lattice or a LUT
    // that was not applied all give clearly different colours.
    const reference_lut lut{n, bent};
    std::vector<rgb> colours;
    // 0.5 is lattice point 16 of the 33-point LUT but falls halfway between points 31 and 32 of
    // the 64-point one. Red and green run in opposite directions so that each colour reads from
    // different places on the axes.
    for (const double at : {0.0, 1.0 / (n - 1), 0.5, 12.0 / (n - 1), 1.0}) colours.push_back({at, 1.0 - at, at});
    // Off the lattice, where interpolation counts: 0.3 / (n - 1) lies three tenths into the first
    // cell, and 0.9999 just short of the last point.
    for (const double between : {0.3 / (n - 1), 0.013, 0.377, 0.6181, 0.9999}) colours.push_back({between, 0.41, 1.0 - between});
    colours.push_back({1.5, -0.2, 0.5});  // outside [0, 1]: the lattice's edge
    std::vector<rgb> expected;
    // sample takes the colour in display order, so there is no channel swap here as there is for
    // the image_pass reference.
    for (const rgb& c : colours) expected.push_back(lut.sample(c));
    const texture input = row_of(colours);

    load_user_lut(lut);
    EXPECT_EQ(display.lut_size, n);
    // In the second round this also shows that loading a LUT turns it back on, as the first round
    // ended with use_lut off.
    EXPECT_TRUE(display.use_lut);
    expect_near(process(input), expected, 1e-3, "image pass, " + std::to_string(n) + " points");

    // With the user LUT still on, the same LUT would be applied twice, once in each pass.
    display.use_lut = false;
    expect_near(process(input, lut_texture_of(lut)), expected, 1e-3, "display pass, " + std::to_string(n) + " points");
    expect_near(image, colours, 1e-6, "the image pass leaves the colour to the display pass");
  }
}

// A .cube file with DOMAIN lines: the image pass places each colour on the file's domain before the
// lookup, so the domain's minimum reads the first entry and its maximum the last, and colours outside
// 0..1 but inside the domain land between entries rather than on the lattice's edge.
TEST_F(frame_display_gpu, the_user_luts_domain_places_each_colour_on_its_lattice) {
  struct domain_case {
    const char* what;
    rgb min;
    rgb max;
  };
  // Each colour is placed at (c - min) / (max - min) for its channel. In the first case 0.5
  // becomes 0.75 / 1.5 = 0.5, lattice point 8 of 0 to 16. In the second it becomes 0.667, 0.25 and
  // 0.6, so a domain applied to the wrong channel shows.
  const domain_case cases[] = {
      {"-0.25..1.25", {-0.25, -0.25, -0.25}, {1.25, 1.25, 1.25}},
      {"a domain per channel", {-0.5, 0.0, 0.2}, {1.0, 2.0, 0.7}},
  };
  constexpr int n = 17;
  const kavo::test::temp_dir dir;
  for (const domain_case& d : cases) {
    const reference_lut lut{n, bent, d.min, d.max};
    const std::string path = dir.file("domain.cube");
    {
      // The block closes the file before it is parsed; without it the last lines could still sit
      // in the stream's buffer.
      std::ofstream file(path);
      file << "LUT_3D_SIZE " << n << "\nDOMAIN_MIN " << d.min[0] << " " << d.min[1] << " " << d.min[2]
           << "\nDOMAIN_MAX " << d.max[0] << " " << d.max[1] << " " << d.max[2] << "\n";
      char line[96];
      for (int b = 0; b < n; ++b) {
        for (int g = 0; g < n; ++g) {
          for (int r = 0; r < n; ++r) {
            // Entries are written by their place on the lattice, 0 to 1, with red fastest as the
            // .cube format has it. The domain stands in the header lines and does not change the
            // order of the table.
            const rgb v = lut.value(r / double(n - 1), g / double(n - 1), b / double(n - 1));
            // Nine significant digits bring a 32-bit float back exactly, so the text form adds no
            // error of its own.
            std::snprintf(line, sizeof line, "%.9g %.9g %.9g\n", v[0], v[1], v[2]);
            file << line;
          }
        }
      }
    }
    kavo::color::lut parsed;
    ASSERT_TRUE(parsed.load_slow(path, false)) << d.what;
    // One value from each domain line, taken from different channels, so that a parsing failure is
    // reported as such and not as a wrong picture further down.
    ASSERT_FLOAT_EQ(parsed.get_domain().min[0], static_cast<float>(d.min[0])) << d.what;
    ASSERT_FLOAT_EQ(parsed.get_domain().max[1], static_cast<float>(d.max[1])) << d.what;

    // The fourth colour lies inside both domains although its red and green are outside 0 to 1: a
    // clamp to 0..1 before the domain is applied would change it.
    std::vector<rgb> colours = {d.min, d.max, {0.5, 0.5, 0.5}, {-0.1, 1.1, 0.45}, {0.013, 0.377, 0.6181}};
    colours.push_back({d.min[0] - 1.0, d.max[1] + 1.0, d.min[2] - 0.5});  // outside the domain: its edge
    std::vector<rgb> expected;
    for (const rgb& c : colours) expected.push_back(lut.sample(c));
    const texture input = row_of(colours);
    ASSERT_TRUE(gpu.in_frame([&] { display.update_lut(parsed); }));
    EXPECT_TRUE(display.use_lut);
    expect_near(process(input), expected, 1e-3, std::string("image pass, ") + d.what);
  }
}

TEST_F(frame_display_gpu, identity_luts_of_every_size_return_their_input_in_both_passes) {
  const std::vector<rgb> colours = {{0.0, 0.004, 0.01}, {0.1, 0.25, 0.5}, {0.75, 0.99, 1.0}, {0.02, 0.6, 0.333}};
  const texture input = row_of(colours);
  // Small lattices show a wrong texel position best. With 2 points, looking up 0.1 without the
  // half-texel offset lands before the first centre and reads 0. With 64 points the same mistake
  // still reads about 0.094, well beyond the tolerance.
  for (const int n : {2, 17, 33, 64}) {
    const reference_lut identity{n, [](double r, double g, double b) { return rgb{r, g, b}; }};
    load_user_lut(identity);
    expect_near(process(input), colours, 1e-3, "image pass, " + std::to_string(n) + " points");
    display.use_lut = false;
    expect_near(process(input, lut_texture_of(identity)), colours, 1e-3, "display pass, " + std::to_string(n) + " points");
  }
}

TEST_F(frame_display_gpu, use_lut_without_a_lut_texture_applies_no_lut) {
  // No LUT is loaded in this test, so the flag is set with nothing behind it; the pass must go by
  // the texture too, or it would sample an empty one.
  display.use_lut = true;
  const texture input = row_of(card);
  std::vector<rgb> expected;
  for (const rgb& c : card) expected.push_back(kavo::test::image_pass({c[2], c[1], c[0]}, {}));
  expect_near(process(input), expected, 1e-6, "use_lut with no LUT");
}

TEST_F(frame_display_gpu, the_pq_preview_maps_signals_of_each_primaries_into_the_headroom) {
  std::vector<rgb> signals;
  // Steps of the PQ signal over its whole range: 0.508 is about 100 cd/m2, 0.75 about 1000 and 1.0
  // is 10000, so both the straight part and the roll-off into the headroom are covered.
  for (const double s : {0.0, 0.1, 0.3, 0.508, 0.58, 0.65, 0.75, 0.9, 1.0}) {
    // Four signals a level: a grey, then one led by red, green and blue each. Greys hardly tell
    // one set of primaries from another; the coloured ones do.
    signals.push_back({s, s, s});
    signals.push_back({s, 0.5 * s, 0.2 * s});
    signals.push_back({0.2 * s, s, 0.6 * s});
    signals.push_back({0.1 * s, 0.3 * s, s});
  }
  const texture input = row_of(signals);
  display.preview_pq = true;
  for (const int primaries : {0, 1, 2}) {
    for (const float headroom : {1.0f, 4.0f}) {
      display.preview_primaries = primaries;
      display.headroom = headroom;
      std::vector<rgb> expected;
      // The preview works on the image pass's output, which is already in display order, so the
      // signal goes in unswapped.
      for (const rgb& s : signals) expected.push_back(kavo::test::pq_preview(s, primaries, headroom));
      expect_near(process(input), expected, 1e-3,
                  "primaries " + std::to_string(primaries) + ", headroom " + std::to_string(headroom));
    }
  }
  // About 100 cd/m2 sits below the knee: 0.508 decodes to about 0.49, shown as its sRGB code.
  display.preview_primaries = 2;
  // The loop above ends with a headroom of 4, so it is set back here.
  display.headroom = 1.0f;
  // Four signals a level put the grey of the fourth level, 0.508, at index 3 * 4. The expected
  // sRGB code is about 0.730.
  EXPECT_NEAR(process(input)[3 * 4][0], 1.055 * std::pow(0.4926, 1.0 / 2.4) - 0.055, 2e-3);
}

TEST_F(frame_display_gpu, the_icc_lut_is_off_whenever_the_pq_preview_or_the_raw_pq_signal_is_shown) {
  // Whatever goes in, 0.3 comes out, so a single look at the result tells whether the ICC LUT was
  // applied.
  const reference_lut flat{2, [](double, double, double) { return rgb{0.3, 0.3, 0.3}; }};
  const std::vector<rgb> colours = {{0.6, 0.5, 0.4}, {0.1, 0.9, 0.2}};
  const texture input = row_of(colours);
  const texture icc = lut_texture_of(flat);
  struct row {
    bool preview_pq, pq_raw;
  };
  for (const row r : {row{false, false}, row{true, false}, row{false, true}, row{true, true}}) {
    display.preview_pq = r.preview_pq;
    display.pq_raw = r.pq_raw;
    display.headroom = 1.0f;
    display.preview_primaries = 2;
    std::vector<rgb> expected;
    for (const rgb& c : colours) {
      // The preview is asked for first: with both flags set the preview is shown. The raw signal
      // alone leaves the colour as it was, and with neither flag the LUT's 0.3 appears.
      expected.push_back(r.preview_pq ? kavo::test::pq_preview(c, 2, 1.0) : r.pq_raw ? c : rgb{0.3, 0.3, 0.3});
    }
    expect_near(process(input, icc), expected, 1e-3,
                "preview_pq " + std::to_string(r.preview_pq) + ", pq_raw " + std::to_string(r.pq_raw));
  }
}

// With no ICC LUT and no PQ preview the display pass has nothing to apply and its output is copied from
// the image pass: it must hold what the display program itself would draw, values outside [0, 1]
// included, also right after a frame that did transform, and after the frame's size changed.
TEST_F(frame_display_gpu, without_a_display_step_the_picture_is_what_the_display_program_draws) {
  // Draws the given texture through the display's own program with settings that change nothing,
  // into a target of its own. read adopts the target, so TearDown gives it back.
  const auto display_program_output = [&](texture image_pass_output) {
    const kavo::system::texture_desc size = bridge_gpu::desc_of(image_pass_output);
    const texture target = kavo::system::take_intermediate(size.width, size.height, texture::RGBA32F);
    EXPECT_TRUE(gpu.in_frame([&] {
      const kd::display_pass_params params{0, 0, 2, 1.0f};
      kavo::system::render_pass_desc pass = kavo::system::builtin_pass(
          target, display.display_programs.get(0), image_pass_output, &params, sizeof(params), nullptr, "identity display pass");
      // The second texture slot gets the display's empty LUT, so the program has something bound
      // there although it applies no LUT.
      pass.textures[1] = {1, display.empty_lut.id};
      kavo::system::render_pass(pass);
    }));
    return read(target);
  };
  const reference_lut flat{2, [](double, double, double) { return rgb{0.3, 0.3, 0.3}; }};
  const texture icc = lut_texture_of(flat);
  const std::vector<rgb> small = {{1.5, -0.5, 0.25}, {0.0, 4.0, -2.0}, {0.1, 0.2, 0.3}, {1.0, 1.0, 1.0},
                                  {-0.001, 0.5, 65504.0}, {2.0, 0.0, 0.75}};
  // Neither is 1, so the image pass really changes the picture and a copy of the bare input could
  // not pass.
  display.gamma = 2.0f;
  display.gain = 1.5f;
  struct step {
    texture input;
    bool with_icc;
    const char* what;
  };
  // The ICC frame in the middle leaves the display with a separate image output, which the third
  // step must not show again. The last step goes from 8 x 1 to 3 x 2, so a target kept from before
  // would have the wrong size.
  const step steps[] = {{row_of(card), false, "first frame"},
                        {row_of(card), true, "ICC frame"},
                        {row_of(card), false, "after an ICC frame"},
                        {frame_of(small, 3, 2), false, "after a size change"}};
  for (const step& s : steps) {
    // Called directly and not through the fixture's process, which would take image_output before
    // it can be checked.
    ASSERT_TRUE(gpu.in_frame([&] { display.process(s.input, s.with_icc ? icc : texture{}, 64, 64); }));
    // Without a display pass the image pass draws the picture itself: nothing to take.
    EXPECT_EQ(static_cast<bool>(display.image_output), s.with_icc) << s.what;
    // Fetched before the exchange below empties image_output.
    const texture image_texture = display.image_pass_output();
    ASSERT_TRUE(image_texture) << s.what;
    if (display.image_output) owned.push_back(std::exchange(display.image_output, texture{}));
    const auto shown = read(display.display_output);
    if (s.with_icc) {
      expect_near(shown, std::vector<rgb>(shown.size(), rgb{0.3, 0.3, 0.3}), 1e-3, s.what);
      continue;
    }
    // Both pictures must be equal to the bit of their values: a copy has no rounding to excuse a
    // difference.
    expect_near(shown, read(image_texture), 0.0, s.what);
    expect_near(shown, display_program_output(image_texture), 0.0, std::string(s.what) + ", display program");
  }
}

TEST_F(frame_display_gpu, a_dead_or_empty_input_leaves_the_last_picture) {
  const texture input = row_of(card);
  const auto first = process(input);
  const texture shown = display.display_output;
  // A handle that is not empty but whose texture is gone, so testing the handle alone is not
  // enough to recognise it.
  const texture released = row_of(card);
  bridge_gpu::release(released);
  for (const texture dead : {texture{}, released}) {
    ASSERT_TRUE(gpu.in_frame([&] { display.process(dead, {}, 64, 64); }));
    EXPECT_FALSE(display.image_output) << dead.id;
    // The same texture as before; the comparison after the loop shows that its contents were not
    // touched either.
    EXPECT_EQ(display.display_output, shown);
  }
  expect_near(read(display.display_output), first, 0.0, "the last picture");
}

TEST_F(frame_display_gpu, release_gives_back_every_texture_and_program) {
  const reference_lut identity{17, [](double r, double g, double b) { return rgb{r, g, b}; }};
  load_user_lut(identity);
  const texture input = row_of(card);
  // With a display pass to run, the image pass has an output of its own for the caller to take.
  const texture icc = lut_texture_of(identity);
  ASSERT_TRUE(gpu.in_frame([&] { display.process(input, icc, 64, 64); }));
  ASSERT_TRUE(display.image_output) << "the last image-pass output, not taken";
  // A second process without the first output taken gives that one back rather than losing it.
  ASSERT_TRUE(gpu.in_frame([&] { display.process(input, icc, 64, 64); }));
  for (texture t : owned) bridge_gpu::release(t);
  // Cleared so that TearDown does not release these handles again.
  owned.clear();
  display.release();
  EXPECT_TRUE(display.image_programs.empty());
  EXPECT_TRUE(display.display_programs.empty());
  for (const texture t : {display.lut_texture, display.image_output, display.display_output, display.empty_lut}) {
    EXPECT_FALSE(t);
  }
  // The frames come before the pool's release: textures given back are let go some frames later,
  // and until then the pool would still see its targets as in use.
  ASSERT_TRUE(kavo::system::run_harness_frames(gpu.gpu.harness, 5));  // the deferred releases
  kavo::system::texture_pool::ptr->release();  // the pooled targets, idle now
  EXPECT_EQ(kavo::system::resource_system::ptr->live_texture_indices().size(), live_before);
}

// The host's patch card at 1080p: each patch's 10-bit code, the background's around them.
struct patch_card {
  static constexpr int width = 1920;
  static constexpr int height = 1080;
  std::vector<kavo::tools::card_patch> patches = kavo::tools::test_card_patches(width, height);
  std::vector<rgb> texels() const {
    // 10-bit codes are scaled by 1023, so code 1023 is exactly 1.0.
    const auto value = [](const uint16_t code[3]) { return rgb{code[0] / 1023.0, code[1] / 1023.0, code[2] / 1023.0}; };
    // The background fills the frame first and the patches are written over it, row by row from
    // the top of the vector.
    std::vector<rgb> out(static_cast<size_t>(width) * height, value(kavo::tools::test_card_background));
    for (const auto& p : patches)
      for (int y = p.y; y < p.y + p.height; ++y)
        for (int x = p.x; x < p.x + p.width; ++x) out[static_cast<size_t>(y) * width + x] = value(p.code);
    return out;
  }
};

// Rounds to the nearest code and does not clamp, so values above 1 are still compared: 1.2 is code
// 1228.
int code_10_bit(double v) { return static_cast<int>(std::lround(v * 1023.0)); }

// The picture at the size the view shows it, in half float, against the frame-size 32-bit one: every
// patch's centre within one 10-bit code, with and without a display pass, values above 1 included.
TEST_F(frame_display_gpu, the_picture_at_its_shown_size_matches_the_full_size_one_on_the_card) {
  const patch_card card_1080;
  ASSERT_FALSE(card_1080.patches.empty());
  const texture input = frame_of(card_1080.texels(), patch_card::width, patch_card::height);
  const texture icc = lut_texture_of(reference_lut{17, bent});
  struct row {
    const char* name;
    float gamma, gain;
    bool with_icc, preview_pq;
    float headroom;
  };
  const row rows[] = {{"image pass only", 1.0f, 1.0f, false, false, 1.0f},
                      {"gamma and gain above 1", 2.2f, 1.8f, false, false, 1.0f},
                      {"ICC transform", 1.0f, 1.0f, true, false, 1.0f},
                      {"PQ preview into a headroom of 4", 1.0f, 1.0f, false, true, 4.0f}};
  for (const row& r : rows) {
    display.gamma = r.gamma;
    display.gain = r.gain;
    display.preview_pq = r.preview_pq;
    display.headroom = r.headroom;
    // No shown size means the picture is drawn at the frame's size in 32-bit float, which makes it
    // the reference for the two smaller ones.
    display.shown_size = {};
    const std::vector<rgb> full = process(input, r.with_icc ? icc : texture{}, 1920, 1080);
    // 1600 x 900 is five sixths of the frame; 613 x 345 divides it by no whole number, and its two
    // axes scale by slightly different factors.
    for (const kd::pass_extent shown : {kd::pass_extent{1600, 900}, kd::pass_extent{613, 345}}) {
      const std::string what = std::string(r.name) + ", shown " + std::to_string(shown.width) + "x" +
                               std::to_string(shown.height);
      display.shown_size = shown;
      const std::vector<rgb> small = process(input, r.with_icc ? icc : texture{}, 1920, 1080);
      kavo::system::texture_desc desc;
      ASSERT_TRUE(kavo::system::resource_system::ptr->get_texture_desc(display.display_output, desc));
      // The size has to be right before small is indexed with shown.width below.
      ASSERT_EQ(desc.width, shown.width) << what;
      ASSERT_EQ(desc.height, shown.height) << what;
      EXPECT_EQ(desc.pixel_format, texture::RGBA16F) << what;
      // The picture still reports the frame's size, whatever size it was drawn at.
      EXPECT_EQ(display.picture_size().width, patch_card::width) << what;
      for (const auto& p : card_1080.patches) {
        const int cx = p.x + p.width / 2, cy = p.y + p.height / 2;
        // The same place in the small picture, rounded down: column 960 of 1920 is column 306 of
        // 613. Patch centres are compared because scaling mixes neighbouring colours near the
        // edges.
        const int sx = cx * shown.width / patch_card::width, sy = cy * shown.height / patch_card::height;
        const rgb& a = full[static_cast<size_t>(cy) * patch_card::width + cx];
        const rgb& b = small[static_cast<size_t>(sy) * shown.width + sx];
        for (int k = 0; k < 3; ++k)
          EXPECT_LE(std::abs(code_10_bit(a[k]) - code_10_bit(b[k])), 1)
              << what << ", patch at " << p.x << ", " << p.y << ": " << text(a) << " full size, " << text(b) << " shown";
      }
    }
  }
}

// A reader of the full-size picture gets the frame's size in 32-bit float while it lives; the picture
// the view keeps tells when it must be drawn again.
TEST_F(frame_display_gpu, a_full_size_reader_brings_the_frame_size_back_for_as_long_as_it_reads) {
  const texture input = frame_of(std::vector<rgb>(320 * 180, rgb{0.5, 0.25, 0.125}), 320, 180);
  // Size and format in one string, so a failed comparison shows both at once.
  const auto shape = [&] {
    kavo::system::texture_desc desc;
    EXPECT_TRUE(kavo::system::resource_system::ptr->get_texture_desc(display.display_output, desc));
    return std::to_string(desc.width) + "x" + std::to_string(desc.height) +
           (desc.pixel_format == texture::RGBA32F ? " float" : desc.pixel_format == texture::RGBA16F ? " half" : " other");
  };
  process(input);
  EXPECT_EQ(shape(), "320x180 float") << "no view has said its size";
  display.shown_size = {160, 90};
  // Setting the shown size does not draw anything; the picture is outdated until the next process.
  EXPECT_TRUE(display.picture_outdated(input));
  process(input);
  EXPECT_EQ(shape(), "160x90 half");
  EXPECT_FALSE(display.picture_outdated(input));
  {
    // The reader acts through its lifetime: the display goes back to its shown size when this
    // block ends.
    const kd::full_size_reader reader(display);
    EXPECT_TRUE(display.picture_outdated(input));
    // The ICC LUT makes the display pass run, so the image pass has an output of its own whose
    // size can be checked below.
    process(input, lut_texture_of(reference_lut{2, bent}));
    EXPECT_EQ(shape(), "320x180 float");
    EXPECT_EQ(image.size(), 320u * 180u) << "the image pass's own output, at the frame's size";
  }
  EXPECT_TRUE(display.picture_outdated(input));
  process(input);
  EXPECT_EQ(shape(), "160x90 half");
  // The second size is larger in height alone. In either case the picture stays at the frame's
  // size instead of being drawn enlarged.
  for (const kd::pass_extent larger : {kd::pass_extent{640, 360}, kd::pass_extent{320, 200}}) {
    display.shown_size = larger;
    process(input);
    EXPECT_EQ(shape(), "320x180 float") << "shown at " << larger.width << "x" << larger.height;
  }
}

}  // namespace
