/*
 * Checks colour transforms built from two profiles and a pixel format. Results are compared with
 * the transicc tool, with known black and white, or with the input itself when both profiles are
 * the same. The other tests cover alpha, pixel counts and profiles that can't be used, where
 * creation logs an error and still returns an object whose later calls fail without touching the
 * output.
 */
#include "color/icc/icc_transform.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>

#include "tests/support/log_capture.h"
#include "tests/color/transicc_oracle.h"

namespace kavo::color {
namespace {

// The profiles must be installed on the machine; the tests bring no copies.
const char* const colord_folder = "/usr/share/color/icc/colord/";

TEST(icc_transform, srgb_to_colord_profiles_matches_transicc) {
  const auto inputs = test::sample_colours();
  const auto srgb = icc_profile::load_from_type(icc_profile_type::sRGB);
  for (const char* name : {"Rec709.icc", "AdobeRGB1998.icc", "ProPhotoRGB.icc", "SwappedRedAndGreen.icc"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string(colord_folder) + name;
    const auto expected = test::transicc_from_srgb(path, inputs);
    // A different count means the tool failed, and it would make the loop below index past the
    // end.
    ASSERT_EQ(expected.size(), inputs.size()) << "transicc failed";

    const auto transform = icc_transform::create(srgb, icc_profile::load_from_file(path), icc_image_format::rgb_f32);
    ASSERT_TRUE(transform.valid());
    // Starts at -1, so a pixel that was never written shows up as a large difference.
    std::vector<float> out(inputs.size() * 3, -1.0f);
    // The count is in pixels, not floats: two pixels of this format are six floats.
    ASSERT_TRUE(transform.transform(inputs.data(), out.data(), static_cast<int>(inputs.size())));
    double worst = 0;
    for (size_t i = 0; i < inputs.size(); ++i)
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(double(out[i * 3 + c]) - expected[i][c]));
    EXPECT_LT(worst, 1e-4);
  }
}

TEST(icc_transform, srgb_to_rec709_builtin_keeps_black_and_white) {
  const auto transform = icc_transform::create(icc_profile::load_from_type(icc_profile_type::sRGB),
                                               icc_profile::load_from_type(icc_profile_type::Rec709_Rec1886),
                                               icc_image_format::rgb_f32);
  const float in[6] = {1, 1, 1, 0, 0, 0};
  float out[6] = {};
  ASSERT_TRUE(transform.transform(in, out, 2));
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(out[c], 1.0f, 2e-3);
    // Black needs the stricter bound because the inverse of a 2.4 power lifts small errors: a
    // linear residue of 1e-6 would come out as about 0.003. Near white the same curve shrinks
    // errors.
    EXPECT_NEAR(out[3 + c], 0.0f, 1e-6);
  }
}

TEST(icc_transform, alpha_formats_copy_alpha_through) {
  const auto srgb = icc_profile::load_from_type(icc_profile_type::sRGB);
  const auto p3 = icc_profile::load_from_type(icc_profile_type::P3D65);
  {
    const float in[8] = {0.2f, 0.4f, 0.6f, 0.25f, 1, 0, 0, 0.75f};
    float out[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // Little CMS leaves extra channels alone unless told to copy them, so without that step the
    // alpha would still be the -1 set above.
    ASSERT_TRUE(icc_transform::create(srgb, p3, icc_image_format::rgba_f32).transform(in, out, 2));
    EXPECT_FLOAT_EQ(out[3], 0.25f);
    EXPECT_FLOAT_EQ(out[7], 0.75f);
  }
  {
    const uint8_t in[8] = {10, 128, 250, 7, 255, 255, 255, 200};
    uint8_t out[8] = {};
    ASSERT_TRUE(icc_transform::create(srgb, p3, icc_image_format::rgba_u8).transform(in, out, 2));
    // Exact, as alpha passes through no curve or matrix; the colours beside it are not checked
    // here.
    EXPECT_EQ(out[3], 7);
    EXPECT_EQ(out[7], 200);
  }
}

TEST(icc_transform, eight_bit_triplets_and_pixel_counts) {
  const auto srgb = icc_profile::load_from_type(icc_profile_type::sRGB);
  const auto transform = icc_transform::create(srgb, srgb, icc_image_format::rgb_u8);
  const uint8_t in[6] = {0, 128, 255, 17, 34, 51};
  uint8_t out[6] = {1, 1, 1, 1, 1, 1};
  ASSERT_TRUE(transform.transform(in, out, 2));
  // Even with the same profile on both sides a value goes through the curve and back, so rounding
  // may move it by one code.
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[i], in[i], 1) << i;

  uint8_t untouched[3] = {9, 9, 9};
  // Zero pixels is a success that writes nothing, while a negative count is an error. The 9
  // checked at the end covers both calls.
  EXPECT_TRUE(transform.transform(in, untouched, 0));
  test::log_capture log;
  EXPECT_FALSE(transform.transform(in, untouched, -1));
  EXPECT_TRUE(log.contains("icc_transform::transform: negative pixel count -1"));
  EXPECT_EQ(untouched[0], 9);
}

TEST(icc_transform, empty_profiles_are_reported_and_give_a_transform_that_refuses) {
  const auto srgb = icc_profile::load_from_type(icc_profile_type::sRGB);
  const auto no_data = icc_profile::load_from_type(static_cast<icc_profile_type>(8));
  // Empty in the other way: this one has data but no usable handle, and both kinds must be refused
  // alike.
  const auto null_handle = icc_profile::load_from_mem(fbvector<uint8_t>{});
  struct pair_case {
    const icc_profile* in;
    const icc_profile* out;
    const char* expression;
  };
  // The texts are the asserted expressions as written in the code under test, so renaming a
  // parameter there breaks this test. With both profiles empty the input is the one reported.
  const pair_case cases[] = {
      {&no_data, &srgb, "!profile_in.empty()"},
      {&srgb, &null_handle, "!profile_out.empty()"},
      {&null_handle, &no_data, "!profile_in.empty()"},
  };
  for (const auto& c : cases) {
    test::log_capture log;
    const auto transform = icc_transform::create(*c.in, *c.out, icc_image_format::rgb_f32);
    EXPECT_TRUE(log.contains(std::string("Assertion '") + c.expression + "' failed - empty profile.")) << log.text();
    const float in[3] = {0.5f, 0.5f, 0.5f};
    float out[3] = {7, 7, 7};
    EXPECT_FALSE(transform.transform(in, out, 1));
    // The 7 must survive, since a refused call leaves the output as it was.
    EXPECT_EQ(out[0], 7);
  }
  test::log_capture log;
  // Made without create, so it fails on its own missing data and not on a profile check.
  const icc_transform never_made;
  float pixel[3] = {};
  EXPECT_FALSE(never_made.transform(pixel, pixel, 1));
  EXPECT_TRUE(log.contains("Assertion 'm_data != nullptr' failed - empty data.")) << log.text();
}

// Takes over the profile and closes it, so the caller must not use the handle again. The first
// save gets no buffer and only reports the size; the second fills the bytes.
fbvector<uint8_t> saved(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  fbvector<uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

TEST(icc_transform, grey_and_abstract_profiles_give_no_rgb_transform) {
  const auto srgb = icc_profile::load_from_type(icc_profile_type::sRGB);
  const auto abstract_bytes = saved(cmsCreateBCHSWabstractProfile(17, 0, 0, 0, 0, 6504, 6504));
  const icc_profile others[] = {
      icc_profile::load_from_file("/usr/share/color/icc/Gray.icc"),
      icc_profile::load_from_mem(abstract_bytes),
  };
  for (const auto& other : others) {
    // A missing or unreadable file would give an empty profile, which create refuses for another
    // reason. Both must load here, so that the failure below comes from a valid profile that has
    // no RGB side.
    ASSERT_FALSE(other.empty());
    test::log_capture log;
    const auto transform = icc_transform::create(srgb, other, icc_image_format::rgb_f32);
    EXPECT_FALSE(transform.valid());
    // The library's own error has to reach the log, as no profile assertion applies to these
    // inputs.
    EXPECT_TRUE(log.contains("icc: Little CMS error")) << log.text();
    const float in[3] = {0.5f, 0.5f, 0.5f};
    float out[3] = {};
    EXPECT_FALSE(transform.transform(in, out, 1));
  }
}

}  // namespace
}  // namespace kavo::color
