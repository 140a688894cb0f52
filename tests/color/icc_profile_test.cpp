/*
 * Checks profiles made from a built-in type, from memory and from files by reading their tags
 * through Little CMS. For the matrix profiles the adaptation to D50 is undone first, so that the
 * stored colorants can be compared with published chromaticities. The XYZ profiles are checked the
 * other way round, by pushing a white through the colorants. The remaining tests fix when a
 * profile is empty, when it still counts as having data, and which message a refused file logs.
 */
#include "color/icc/icc_profile.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <lcms2_plugin.h>
#include <unistd.h>

#include <cmath>
#include <fstream>

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace kavo::color {
namespace {

// Drops brightness and keeps the chromaticity, x = X / (X + Y + Z). For 0.9505, 1, 1.0890 the sum
// is 3.0395, which gives x 0.3127 and y 0.3290.
cmsCIExyY xy_of(const cmsCIEXYZ& xyz) {
  cmsCIExyY out;
  cmsXYZ2xyY(&out, &xyz);
  return out;
}

// Undoes the chromatic adaptation that a display profile applied to its colorants.
cmsCIEXYZ unadapt(const double* chad_rows, const cmsCIEXYZ& adapted) {
  cmsMAT3 m;
  // The tag is nine doubles, row by row, so row 1, column 2 is element 5.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m.v[r].n[c] = chad_rows[r * 3 + c];
  cmsMAT3 inverse;
  // EXPECT and not ASSERT, because the fatal form works only in functions that return void.
  EXPECT_TRUE(_cmsMAT3inverse(&m, &inverse));
  cmsVEC3 in{{adapted.X, adapted.Y, adapted.Z}};
  cmsVEC3 out;
  _cmsMAT3eval(&out, &inverse, &in);
  return {out.n[0], out.n[1], out.n[2]};
}

struct matrix_profile_case {
  // The type selects the built-in profile; the other fields are what its tags must give back.
  icc_profile_type type;
  double primaries[6];  // red x, y; green x, y; blue x, y
  double white[2];
  double gamma;
};

TEST(icc_builtin_profiles, matrix_profiles_read_back_with_their_colorants_white_and_curve) {
  const matrix_profile_case cases[] = {
      {icc_profile_type::Rec709_Rec1886, {0.640, 0.330, 0.300, 0.600, 0.150, 0.060}, {0.3127, 0.3290}, 2.4},
      {icc_profile_type::Rec2020_Rec1886, {0.708, 0.292, 0.170, 0.797, 0.131, 0.046}, {0.3127, 0.3290}, 2.4},
      {icc_profile_type::P3D65, {0.680, 0.320, 0.265, 0.690, 0.150, 0.060}, {0.3127, 0.3290}, 2.6},
      {icc_profile_type::P3D60, {0.680, 0.320, 0.265, 0.690, 0.150, 0.060}, {0.3217, 0.3377}, 2.6},
      {icc_profile_type::P3DCI, {0.680, 0.320, 0.265, 0.690, 0.150, 0.060}, {0.3140, 0.3510}, 2.6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    const auto profile = icc_profile::load_from_type(c.type);
    ASSERT_FALSE(profile.empty());
    // Borrowed from profile, as are the tag pointers read through it below. They hold only while
    // profile lives and must not be freed here.
    cmsHPROFILE h = profile.handle();
    EXPECT_EQ(cmsGetDeviceClass(h), cmsSigDisplayClass);
    EXPECT_EQ(cmsGetColorSpace(h), cmsSigRgbData);
    EXPECT_EQ(cmsGetPCS(h), cmsSigXYZData);
    EXPECT_NEAR(cmsGetProfileVersion(h), 4.3, 1e-9);
    EXPECT_EQ(cmsGetHeaderRenderingIntent(h), static_cast<cmsUInt32Number>(INTENT_PERCEPTUAL));

    const auto* chad = static_cast<const double*>(cmsReadTag(h, cmsSigChromaticAdaptationTag));
    ASSERT_NE(chad, nullptr);
    const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    for (int i = 0; i < 3; ++i) {
      const auto* adapted = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, colorants[i]));
      ASSERT_NE(adapted, nullptr);
      // Colorants are stored relative to the D50 white of the connection space, so comparing them
      // directly would miss: the red of a D65 display has moved with its white.
      const auto xy = xy_of(unadapt(chad, *adapted));
      EXPECT_NEAR(xy.x, c.primaries[i * 2], 1e-3) << "colorant " << i;
      EXPECT_NEAR(xy.y, c.primaries[i * 2 + 1], 1e-3) << "colorant " << i;
    }
    // The adaptation matrix takes the display's white to D50, so its inverse applied to D50 gives
    // that white back, such as 0.3127, 0.3290 for D65.
    const auto white = xy_of(unadapt(chad, *cmsD50_XYZ()));
    EXPECT_NEAR(white.x, c.white[0], 1e-3);
    EXPECT_NEAR(white.y, c.white[1], 1e-3);
    const auto* chrm = static_cast<const cmsCIExyYTRIPLE*>(cmsReadTag(h, cmsSigChromaticityTag));
    ASSERT_NE(chrm, nullptr);
    // This tag holds chromaticities without adaptation, so they compare directly and with a
    // tighter bound than the values that went through the matrix.
    EXPECT_NEAR(chrm->Red.x, c.primaries[0], 1e-4);
    EXPECT_NEAR(chrm->Blue.y, c.primaries[5], 1e-4);

    for (auto trc : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag}) {
      const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(h, trc));
      ASSERT_NE(curve, nullptr);
      // Type 1 in Little CMS is a pure power with gamma as its first parameter: 0.5 at gamma 2.4
      // gives about 0.189. A sampled table or a curve with a linear toe would report another type.
      EXPECT_EQ(cmsGetToneCurveParametricType(curve), 1);
      EXPECT_NEAR(cmsGetToneCurveParams(curve)[0], c.gamma, 1e-4);
    }
  }
}

TEST(icc_builtin_profiles, xyz_profiles_carry_d65_xyz_with_identity_curves) {
  const cmsCIEXYZ d65{0.9505, 1.0, 1.0890};
  // The two types differ in what a channel value means. In the plain one it is X, Y or Z itself,
  // so white is 0.9505, 1, 1.0890; in the scaled one each channel is divided by its white, so
  // white is 1, 1, 1.
  for (auto type : {icc_profile_type::D65_XYZ, icc_profile_type::D65channelscaledXYZ}) {
    const bool scaled = type == icc_profile_type::D65channelscaledXYZ;
    SCOPED_TRACE(scaled ? "scaled" : "plain");
    const auto profile = icc_profile::load_from_type(type);
    ASSERT_FALSE(profile.empty());
    cmsHPROFILE h = profile.handle();
    EXPECT_EQ(cmsGetDeviceClass(h), cmsSigDisplayClass);
    EXPECT_NEAR(cmsGetProfileVersion(h), 2.4, 1e-9);
    EXPECT_EQ(cmsGetHeaderRenderingIntent(h), static_cast<cmsUInt32Number>(INTENT_RELATIVE_COLORIMETRIC));
    EXPECT_TRUE(cmsIsTag(h, cmsSigLuminanceTag));
    EXPECT_TRUE(cmsIsTag(h, cmsSigMeasurementTag));
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(h, cmsSigRedTRCTag));
    ASSERT_NE(curve, nullptr);
    EXPECT_TRUE(cmsIsToneCurveLinear(curve));

    // The device value that equals D65 white in the channels must land on the D50 PCS white.
    const double device_white[3] = {scaled ? 1.0 : d65.X, scaled ? 1.0 : d65.Y, scaled ? 1.0 : d65.Z};
    cmsCIEXYZ pcs{0, 0, 0};
    const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    // Matrix times vector, one colorant column per channel. With linear curves the device values
    // can be used as they are, without a curve step first.
    for (int i = 0; i < 3; ++i) {
      const auto* colorant = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, colorants[i]));
      ASSERT_NE(colorant, nullptr);
      pcs.X += colorant->X * device_white[i];
      pcs.Y += colorant->Y * device_white[i];
      pcs.Z += colorant->Z * device_white[i];
    }
    EXPECT_NEAR(pcs.X, cmsD50_XYZ()->X, 2e-3);
    EXPECT_NEAR(pcs.Y, cmsD50_XYZ()->Y, 2e-3);
    EXPECT_NEAR(pcs.Z, cmsD50_XYZ()->Z, 2e-3);
  }
}

TEST(icc_profile, types_outside_the_table_give_a_profile_without_data) {
  // 8 must stay unassigned for this to hold; the transform tests use the same cast to get a
  // profile without data.
  for (int value : {8, -1, 1000}) {
    const auto profile = icc_profile::load_from_type(static_cast<icc_profile_type>(value));
    EXPECT_TRUE(profile.empty()) << value;
    EXPECT_FALSE(profile.has_data()) << value;
  }
  EXPECT_FALSE(icc_profile::load_from_type(icc_profile_type::sRGB).empty());
}

TEST(icc_profile, bytes_that_are_no_profile_give_an_empty_profile_with_data) {
  const fbvector<uint8_t> none;
  // 300 bytes are more than the 128-byte ICC header, so the content has to be judged and not just
  // the length.
  const fbvector<uint8_t> junk(300, 0x5a);
  for (const auto* bytes : {&none, &junk}) {
    const auto profile = icc_profile::load_from_mem(*bytes);
    EXPECT_TRUE(profile.empty());
    // Data is present here even for zero bytes, unlike for an unknown type, so empty() is the test
    // for a usable profile.
    EXPECT_TRUE(profile.has_data());
  }
  EXPECT_TRUE(icc_profile::load_from_mem(nullptr, 128).empty());
}

TEST(icc_profile, load_from_file_reads_profiles_and_refuses_what_is_no_regular_file) {
  test::temp_dir dir;
  const auto copied = dir.file("copy.icc");
  {
    std::ifstream in("/usr/share/color/icc/colord/AdobeRGB1998.icc", std::ios::binary);
    std::ofstream out(copied, std::ios::binary);
    // The block closes both streams, so the copy is flushed to disk before it is loaded.
    out << in.rdbuf();
  }
  EXPECT_FALSE(icc_profile::load_from_file(copied).empty());

  const auto oversized = dir.file("big.icc");
  {
    std::ofstream out(oversized, std::ios::binary);
  }
  // Grows the empty file to one byte over the limit without writing the content.
  ASSERT_EQ(truncate(oversized.c_str(), static_cast<off_t>(icc_profile::max_file_bytes + 1)), 0);

  struct bad_case {
    std::string path;
    std::string reason;
  };
  // /dev/zero never ends, so it has to be refused by its kind and not by reading up to the limit.
  const bad_case cases[] = {
      {dir.file("missing.icc"), "No such file"},
      {dir.path(), "is a folder"},
      {"/dev/zero", "not a regular file"},
      {oversized, "larger than"},
  };
  for (const auto& c : cases) {
    test::log_capture log;
    const auto profile = icc_profile::load_from_file(c.path);
    EXPECT_TRUE(profile.empty()) << c.path;
    // The reason must directly follow the path, so this fixes the message format as well as the
    // cause.
    EXPECT_TRUE(log.contains("icc_profile::load_from_file: cannot read " + c.path + ": " + c.reason)) << log.text();
  }
}

}  // namespace
}  // namespace kavo::color
