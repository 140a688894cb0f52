// LUT passes with LUTs kept as GPU resources: a 33-point .cube loaded synchronously (tetrahedral) and
// asynchronously (trilinear), over 0..1 and over a wider domain, against OpenColorIO's CPU processor;
// identities of many sizes; a per-channel 1D LUT interpolated between its entries whatever the
// sampling asked for; and a LUT that failed to load passing the image through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "color/lut/lut.h"
#include "system/gpu/render_system.h"
#include "system/luts/lut_resources.h"
#include "system/luts/lut_texture.h"
#include "system/passes/builtin_pass_descs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "tests/system_gl/builtin_pass_services.h"
#include "tests/system_gl/pass_reference.h"

namespace {
using namespace kavo::system;
using kavo::test::builtin_pass_services;
using kavo::test::image;

// A LUT with some bend in every channel and some cross-talk, so that interpolation errors show.
void lut_function(float r, float g, float b, float out[3]) {
  // With inputs in 0..1 each output stays in 0..1 as well: the weights of every row add up to 1,
  // so white (1, 1, 1) maps to white.
  out[0] = 0.9f * std::pow(r, 0.7f) + 0.1f * g;
  out[1] = 0.8f * g + 0.2f * b * b;
  out[2] = 0.95f * std::sqrt(b) + 0.05f * r * g;
}

// The lattice spans `low`..`high` on every channel (DOMAIN lines unless it is 0..1).
std::string write_cube(const kavo::test::temp_dir& dir, int n, float low = 0.0f, float high = 1.0f) {
  const std::string path = dir.file("bend.cube");
  std::ofstream file(path);
  file << "TITLE \"bend\"\nLUT_3D_SIZE " << n << "\n";
  // The DOMAIN lines are left out for 0..1, so those cases also cover a file that relies on the
  // format's default domain.
  if (low != 0.0f || high != 1.0f) {
    file << "DOMAIN_MIN " << low << " " << low << " " << low << "\nDOMAIN_MAX " << high << " " << high << " " << high
         << "\n";
  }
  char line[96];
  // Lattice positions are clamped to 0..1 because std::pow and std::sqrt return NaN for negative
  // inputs. With a domain of -0.25..1.25 and 33 points the step is 1.5 / 32 = 0.046875: point 0
  // sits at -0.25 and is written as the value for 0, while point 16 sits at 0.5 and is unchanged.
  const auto at = [&](int i) { return std::clamp(low + (high - low) * i / float(n - 1), 0.0f, 1.0f); };
  // The .cube format lists red fastest and blue slowest, so the blue loop has to be the outermost
  // one. Another nesting would swap the axes of the lattice.
  for (int b = 0; b < n; ++b) {
    for (int g = 0; g < n; ++g) {
      for (int r = 0; r < n; ++r) {
        float out[3];
        lut_function(at(r), at(g), at(b), out);
        std::snprintf(line, sizeof line, "%.7f %.7f %.7f\n", out[0], out[1], out[2]);
        file << line;
      }
    }
  }
  return path;
}

// Runs the card through OpenColorIO in a separate Python process, exchanging plain text files in a
// temporary directory of its own. The result holds three values per pixel, without alpha, in the
// card's pixel order. It is empty when the command exits with an error, which the caller has to
// check before comparing.
std::vector<double> ocio_apply(const std::string& cube, const char* method, const image& card) {
  kavo::test::temp_dir dir;
  {
    // The enclosing block closes the stream, so the text is flushed to disk before the command
    // below reads it.
    std::ofstream in(dir.file("in.txt"));
    char text[32];
    for (size_t i = 0; i < card.pixels.size(); ++i) {
      if (i % 4 == 3) continue;
      // Nine significant digits are enough to bring any 32-bit float back exactly, so the text
      // adds no error to the comparison.
      std::snprintf(text, sizeof text, "%.9g\n", static_cast<double>(card.pixels[i]));
      in << text;
    }
  }
  const std::string command = std::string(KAVO_SYSTEM_PYTHON) + " '" KAVO_TEST_SOURCE_DIR
                              "/system_gl/peers/ocio_apply_cube.py' '" + cube + "' " + method + " < '" +
                              dir.file("in.txt") + "' > '" + dir.file("out.txt") + "'";
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream out(dir.file("out.txt"));
  std::vector<double> values;
  double v = 0;
  while (out >> v) values.push_back(v);
  return values;
}

// Frames until the LUT is ready (the texture is made by a main-thread job) or has failed.
bool settle(builtin_pass_services& gpu, lut l) {
  return kavo::test::wait_until([&] {
    kavo::system::run_harness_frame(gpu.harness);
    const int32_t state = gpu.luts->get_lut_state(l);
    // A failed load ends the wait too, so a true result does not mean that the LUT can be used;
    // ready_lut asks lut_ready afterwards.
    return state == lut_data::ready || state == lut_data::failed;
  });
}

// A LUT made with its texture and settled; 0 when it did not become ready.
lut ready_lut(builtin_pass_services& gpu, lut_desc desc) {
  desc.create_texture = true;
  const lut l = gpu.luts->new_lut(desc);
  if (!l || !settle(gpu, l) || !gpu.luts->lut_ready(l)) return {};
  return l;
}

// Renders the image through the LUT into a fresh float target and returns the pixels read back,
// four floats each. The target is released only after the read. A failing pass is recorded with
// EXPECT because the ASSERT macros cannot be used in a function that returns a value.
std::vector<float> lut_pass(builtin_pass_services& gpu, texture image_texture, lut l, texture lut_texture, int width,
                            int height) {
  const texture destination = kavo::test::float_target(width, height);
  render_lut_pass_desc desc;
  desc.lut = l;
  desc.lut_texture = lut_texture;
  desc.image = image_texture;
  desc.destination = destination;
  EXPECT_TRUE(gpu.run_pass([&] { gpu.renderer->render_lut_pass(desc); }));
  auto pixels = kavo::test::read_pixels(destination, width, height);
  gpu.resources->release(destination);
  return pixels;
}

// Largest absolute RGB error between RGBA pixels and the peer's RGB triples. The size check
// compares pixel counts across the two layouts: two pixels give 6 * 4 == 8 * 3. A mismatch, such
// as truncated peer output, returns 1e30 so that the caller's tolerance check fails and nothing is
// read out of bounds.
float rgb_difference(const std::vector<float>& got, const std::vector<double>& expected) {
  if (expected.size() * 4 != got.size() * 3) return 1e30f;
  float worst = 0.0f;
  for (size_t p = 0; p < got.size() / 4; ++p) {
    for (size_t c = 0; c < 3; ++c) {
      worst = std::max(worst, static_cast<float>(std::fabs(got[4 * p + c] - expected[3 * p + c])));
    }
  }
  return worst;
}

TEST(lut_pass, a_cube_lut_resource_agrees_with_opencolorio_tetrahedral_and_linear) {
  builtin_pass_services gpu;
  ASSERT_TRUE(gpu.start());
  kavo::test::temp_dir dir;
  const image card = kavo::test::test_card();
  const texture source = kavo::test::float_texture(card.pixels, card.width, card.height, false);

  struct lut_case {
    const char* name;
    bool async;
    bool point_sampling;  // nearest filters select the tetrahedral program
    const char* ocio_method;
    float domain_low, domain_high;  // read as 0..1 this domain is off by up to 0.3 on the card
    // The colour library's lattice uploaded as a plain texture, its domain given with the pass.
    bool plain_texture = false;
  };
  // Each case pairs a sampling mode with the OpenColorIO method that interpolates the same way;
  // comparing trilinear output with tetrahedral values would measure the difference between the
  // methods.
  const lut_case cases[] = {
      {"synchronous, tetrahedral", false, true, "tetrahedral", 0.0f, 1.0f},
      {"asynchronous, trilinear", true, false, "linear", 0.0f, 1.0f},
      {"asynchronous, tetrahedral", true, true, "tetrahedral", 0.0f, 1.0f},
      {"domain -0.25..1.25, tetrahedral", false, true, "tetrahedral", -0.25f, 1.25f},
      {"domain -0.25..1.25, trilinear", false, false, "linear", -0.25f, 1.25f},
      {"plain texture, domain -0.25..1.25, trilinear", false, false, "linear", -0.25f, 1.25f, true},
  };
  for (const lut_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cube = write_cube(dir, 33, c.domain_low, c.domain_high);
    const std::vector<double> expected = ocio_apply(cube, c.ocio_method, card);
    ASSERT_FALSE(expected.empty()) << "OpenColorIO peer failed";
    if (c.plain_texture) {
      kavo::color::lut table;
      // The table is loaded on the CPU and uploaded by hand, so this case runs the pass with no
      // LUT handle at all. Only the texture's layout comes from lut_texture_desc, which is given
      // the size read from the file.
      ASSERT_TRUE(table.load_slow(cube, false));
      lut_desc shape;
      shape.size = table.get_lut_size();
      shape.point_sampling = c.point_sampling;
      texture_desc texture_description = lut_texture_desc(shape);
      auto& rgba = table.get_lut_data_rgba();
      // The description points into the table's own storage, so the table has to be alive when
      // new_texture is called. The size is in bytes, not in floats.
      texture_description.data = {rgba.data(), rgba.size() * sizeof(float)};
      const texture lattice = gpu.resources->new_texture(texture_description);
      ASSERT_TRUE(lattice);
      const texture destination = kavo::test::float_target(card.width, card.height);
      render_lut_pass_desc pass;
      pass.lut_texture = lattice;
      // There is no LUT resource here to supply the domain, so the pass has to be told. With
      // -0.25..1.25 an input of 0.05 belongs at (0.05 + 0.25) / 1.5 = 0.2 of the lattice, not at
      // 0.05.
      pass.domain = table.get_domain();
      pass.image = source;
      pass.destination = destination;
      EXPECT_TRUE(gpu.run_pass([&] { gpu.renderer->render_lut_pass(pass); }));
      EXPECT_LT(rgb_difference(kavo::test::read_pixels(destination, card.width, card.height), expected), 1e-3f);
      gpu.resources->release(destination);
      gpu.resources->release(lattice);
      continue;
    }
    lut_desc desc;
    desc.path = cube;
    // Every case rewrites the same bend.cube path with its own domain, so a result cached under
    // that path could belong to an earlier case.
    desc.use_cache = false;
    desc.async = c.async;
    desc.point_sampling = c.point_sampling;
    // The counter lives inside the loop body and starts at zero for each case. The check below
    // expects exactly one on_loaded call from an asynchronous load and none from a synchronous
    // one.
    std::atomic<int> loaded_calls{0};
    desc.on_loaded = [&loaded_calls](lut) { ++loaded_calls; };
    const lut l = ready_lut(gpu, desc);
    ASSERT_TRUE(l);
    EXPECT_EQ(loaded_calls.load(), c.async ? 1 : 0);
    EXPECT_EQ(gpu.luts->get_lut_desc(l)->size, 33u);
    const auto got = lut_pass(gpu, source, l, {}, card.width, card.height);
    EXPECT_LT(rgb_difference(got, expected), 1e-3f);
    gpu.luts->release(l);
  }
  gpu.resources->release(source);
}

TEST(lut_pass, an_identity_lut_of_any_size_returns_its_input) {
  builtin_pass_services gpu;
  ASSERT_TRUE(gpu.start());
  const image card = kavo::test::test_card();
  const texture source = kavo::test::float_texture(card.pixels, card.width, card.height, false);
  // In an n-point texture the first and last entries have their centres at 0.5 / n and 1 - 0.5 /
  // n, which is 0.25 and 0.75 for n = 2. A wrong scale or offset therefore shows most at the small
  // sizes; the larger ones mix odd, even and power-of-two counts.
  for (const int n : {2, 3, 17, 33, 64, 65}) {
    for (const bool point_sampling : {true, false}) {
      for (const bool half_float : {false, true}) {
        SCOPED_TRACE(::testing::Message() << n << (point_sampling ? " tetrahedral" : " trilinear")
                                          << (half_float ? " half float" : ""));
        lut_desc desc;
        // A description with a size and no path is what yields the identity table in this test.
        desc.size = static_cast<uint64_t>(n);
        desc.point_sampling = point_sampling;
        desc.half_float = half_float;
        const lut l = ready_lut(gpu, desc);
        ASSERT_TRUE(l);
        const auto got = lut_pass(gpu, source, l, {}, card.width, card.height);
        // Half floats carry 11 significant bits: about 5e-4 near 1.
        EXPECT_LT(kavo::test::max_difference(card, got), half_float ? 1e-3f : 1e-4f);
        gpu.luts->release(l);
      }
    }
  }
  gpu.resources->release(source);
}

// Nearest reads of a 1D table show a curve as bands (1.6e-2 off at 16 entries, a gamma curve 0.11).
TEST(lut_pass, a_per_channel_1d_lut_is_linear_between_its_entries_whatever_the_sampling_asked) {
  builtin_pass_services gpu;
  ASSERT_TRUE(gpu.start());
  kavo::test::temp_dir dir;
  constexpr int n = 16;
  // Three different shapes, one of them falling, so that a swapped channel or a table read through
  // the wrong channel shows up.
  const auto curve = [](int channel, float x) {
    return channel == 0 ? x * x : channel == 1 ? std::sqrt(x) : 1.0f - x;
  };
  const std::string path = dir.file("curves.cube");
  {
    std::ofstream file(path);
    file << "LUT_1D_SIZE " << n << "\n";
    for (int i = 0; i < n; ++i) {
      const float x = i / float(n - 1);
      file << curve(0, x) << " " << curve(1, x) << " " << curve(2, x) << "\n";
    }
  }
  const image card = kavo::test::test_card();
  const texture source = kavo::test::float_texture(card.pixels, card.width, card.height, false);
  for (const bool point_sampling : {false, true}) {
    SCOPED_TRACE(point_sampling ? "point sampling asked" : "linear asked");
    lut_desc desc;
    desc.path = path;
    desc.type = lut_1d;
    desc.point_sampling = point_sampling;
    const lut l = ready_lut(gpu, desc);
    ASSERT_TRUE(l);
    const auto got = lut_pass(gpu, source, l, {}, card.width, card.height);
    float worst = 0.0f;
    for (size_t p = 0; p < got.size() / 4; ++p) {
      for (int c = 0; c < 3; ++c) {
        // The reference interpolates between table entries and not along the true curve. For red
        // at 0.05 the position is 0.05 * 15 = 0.75, between entries 0 and 1 / 225, so about
        // 0.00333 is expected where the curve itself gives 0.0025.
        const float position = card.pixels[4 * p + c] * (n - 1);
        const int below = static_cast<int>(std::floor(position));
        const float fraction = position - below;
        // An input of 1.0 would give position 15 and ask for entry 16; the clamp keeps that on the
        // last entry, where its weight is 0 anyway.
        const auto entry = [&](int i) { return curve(c, std::min(i, n - 1) / float(n - 1)); };
        const float expected = (1 - fraction) * entry(below) + fraction * entry(below + 1);
        worst = std::max(worst, std::fabs(got[4 * p + c] - expected));
      }
    }
    EXPECT_LT(worst, 1e-4f);
    gpu.luts->release(l);
  }
  gpu.resources->release(source);
}

// A .cube value beyond the half-float range (65504) would become infinity in an RGBA16F texture, and
// every pixel that reads its corner with weight 0 would come out NaN.
TEST(lut_pass, a_half_float_lut_keeps_values_beyond_the_half_range_finite) {
  builtin_pass_services gpu;
  ASSERT_TRUE(gpu.start());
  kavo::test::temp_dir dir;
  const std::string path = dir.file("bright.cube");
  // Only the last corner, (1, 1, 1), is out of range, and a black pixel gives it weight 0;
  // infinity times 0 is NaN. The stream is a temporary that closes at the end of this statement,
  // so the file is complete before it is loaded.
  std::ofstream(path) << "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1e5 1e5 1e5\n";
  const std::vector<float> black(4 * 4 * 4, 0.0f);
  const texture source = kavo::test::float_texture(black, 4, 4, false);
  for (const bool point_sampling : {true, false}) {
    SCOPED_TRACE(point_sampling ? "tetrahedral" : "trilinear");
    lut_desc desc;
    desc.path = path;
    desc.use_cache = false;
    desc.half_float = true;
    desc.point_sampling = point_sampling;
    const lut l = ready_lut(gpu, desc);
    ASSERT_TRUE(l);
    const auto got = lut_pass(gpu, source, l, {}, 4, 4);
    for (size_t i = 0; i < got.size(); ++i) {
      // Exact equality is intended: NaN compares unequal to everything, so it cannot slip through
      // as it could with a running maximum.
      EXPECT_EQ(got[i], i % 4 == 3 ? 1.0f : 0.0f) << "component " << i;
    }
    gpu.luts->release(l);
  }
  gpu.resources->release(source);
}

TEST(lut_pass, a_lut_that_failed_to_load_passes_the_image_through) {
  builtin_pass_services gpu;
  ASSERT_TRUE(gpu.start());
  const image card = kavo::test::test_card();
  const texture source = kavo::test::float_texture(card.pixels, card.width, card.height, false);
  lut_desc desc;
  desc.path = "/nonexistent/missing.cube";
  desc.create_texture = true;
  // Calls new_lut directly because ready_lut gives back an empty handle for a LUT that did not
  // become ready. The handle has to be valid all the same, and the state has to read failed at
  // once, with no frame run in between.
  const lut l = gpu.luts->new_lut(desc);
  ASSERT_TRUE(l);
  EXPECT_EQ(gpu.luts->get_lut_state(l), lut_data::failed);
  const auto got = lut_pass(gpu, source, l, {}, card.width, card.height);
  // Tighter than the identity test's 1e-4, since no table should be interpolated on this path.
  EXPECT_LT(kavo::test::max_difference(card, got), 1e-6f);
  gpu.luts->release(l);
  gpu.resources->release(source);
}

}  // namespace
