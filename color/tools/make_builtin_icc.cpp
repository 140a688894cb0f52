// Writes color/icc/builtin_profile_bytes.cpp: the display profiles that the colour library carries as
// byte arrays. Run by hand when a profile's definition changes; the output is committed so that the
// library does not depend on this program or on Little CMS's writer at build time.
//
//   build/release/color/kavo-make-builtin-icc > color/icc/builtin_profile_bytes.cpp
#include <lcms2.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <cstdio>
#include <vector>

namespace {

struct matrix_profile {
  const char* name;
  const char* description;
  double white_x, white_y;
  double red_x, red_y, green_x, green_y, blue_x, blue_y;
  double gamma;
};

constexpr matrix_profile matrix_profiles[] = {
    {"Rec709_Rec1886", "Rec. 709 primaries, BT.1886 gamma 2.4", 0.3127, 0.3290, 0.640, 0.330, 0.300, 0.600, 0.150,
     0.060, 2.4},
    {"Rec2020_Rec1886", "Rec. 2020 primaries, BT.1886 gamma 2.4", 0.3127, 0.3290, 0.708, 0.292, 0.170, 0.797, 0.131,
     0.046, 2.4},
    {"P3D65", "P3 primaries, D65 white, gamma 2.6", 0.3127, 0.3290, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 2.6},
    {"P3D60", "P3 primaries, D60 white, gamma 2.6", 0.3217, 0.3377, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 2.6},
    {"P3DCI", "P3 primaries, DCI white, gamma 2.6", 0.3140, 0.3510, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 2.6},
};

constexpr const char* copyright_text = "KavoDisplay built-in profile, free to use";

cmsMLU* make_text(const char* text) {
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(mlu, "en", "US", text);
  return mlu;
}

void write_text(cmsHPROFILE profile, cmsTagSignature tag, const char* text) {
  cmsMLU* mlu = make_text(text);
  cmsWriteTag(profile, tag, mlu);
  cmsMLUfree(mlu);
}

// Columns of the Bradford matrix that adapts `white` to the D50 PCS illuminant.
void bradford_to_d50(const cmsCIEXYZ& white, cmsCIEXYZ columns[3]) {
  const cmsCIEXYZ units[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int i = 0; i < 3; ++i) cmsAdaptToIlluminant(&columns[i], &white, cmsD50_XYZ(), &units[i]);
}

void write_chad(cmsHPROFILE profile, const cmsCIEXYZ columns[3]) {
  // The tag holds the matrix row by row.
  double rows[9];
  for (int r = 0; r < 3; ++r) {
    rows[r * 3 + 0] = (&columns[0].X)[r];
    rows[r * 3 + 1] = (&columns[1].X)[r];
    rows[r * 3 + 2] = (&columns[2].X)[r];
  }
  cmsWriteTag(profile, cmsSigChromaticAdaptationTag, rows);
}

void start_display_profile(cmsHPROFILE profile, double version, cmsUInt32Number intent) {
  cmsSetProfileVersion(profile, version);
  cmsSetDeviceClass(profile, cmsSigDisplayClass);
  cmsSetColorSpace(profile, cmsSigRgbData);
  cmsSetPCS(profile, cmsSigXYZData);
  cmsSetHeaderRenderingIntent(profile, intent);
}

std::vector<uint8_t> save(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  bytes.resize(size);
  // Fixed header fields keep the output the same from run to run: creation date 2024-01-01 00:00:00
  // (offset 24, six big-endian u16) and no primary platform (offset 40). No profile ID is stored.
  const uint8_t date[12] = {0x07, 0xe8, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
  std::copy(std::begin(date), std::end(date), bytes.begin() + 24);
  std::fill(bytes.begin() + 40, bytes.begin() + 44, 0);
  return bytes;
}

std::vector<uint8_t> make_matrix_profile(const matrix_profile& p) {
  const cmsCIExyY white{p.white_x, p.white_y, 1.0};
  const cmsCIExyYTRIPLE primaries{{p.red_x, p.red_y, 1.0}, {p.green_x, p.green_y, 1.0}, {p.blue_x, p.blue_y, 1.0}};
  const double gamma[] = {p.gamma};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 1, gamma);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  // Little CMS's own builder gives the adapted colorants; the tags are then written again in our order.
  cmsHPROFILE reference = cmsCreateRGBProfile(&white, &primaries, curves);

  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  start_display_profile(profile, 4.3, INTENT_PERCEPTUAL);
  write_text(profile, cmsSigProfileDescriptionTag, p.description);
  write_text(profile, cmsSigCopyrightTag, copyright_text);
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsWriteTag(profile, cmsSigChromaticAdaptationTag, cmsReadTag(reference, cmsSigChromaticAdaptationTag));
  cmsWriteTag(profile, cmsSigRedColorantTag, cmsReadTag(reference, cmsSigRedColorantTag));
  cmsWriteTag(profile, cmsSigBlueColorantTag, cmsReadTag(reference, cmsSigBlueColorantTag));
  cmsWriteTag(profile, cmsSigGreenColorantTag, cmsReadTag(reference, cmsSigGreenColorantTag));
  cmsWriteTag(profile, cmsSigRedTRCTag, curve);
  cmsLinkTag(profile, cmsSigGreenTRCTag, cmsSigRedTRCTag);
  cmsLinkTag(profile, cmsSigBlueTRCTag, cmsSigRedTRCTag);
  cmsWriteTag(profile, cmsSigChromaticityTag, &primaries);

  auto bytes = save(profile);
  cmsCloseProfile(profile);
  cmsCloseProfile(reference);
  cmsFreeToneCurve(curve);
  return bytes;
}

// Device channels carry CIE XYZ relative to D65, optionally divided by the D65 white so that (1, 1, 1)
// is white.
std::vector<uint8_t> make_xyz_profile(const char* description, bool scaled) {
  const cmsCIEXYZ d65{0.9505, 1.0, 1.0890};
  cmsCIEXYZ columns[3];
  bradford_to_d50(d65, columns);
  cmsCIEXYZ colorants[3] = {columns[0], columns[1], columns[2]};
  if (scaled) {
    const double scale[3] = {d65.X, d65.Y, d65.Z};
    for (int i = 0; i < 3; ++i) {
      colorants[i].X *= scale[i];
      colorants[i].Y *= scale[i];
      colorants[i].Z *= scale[i];
    }
  }
  const double unit_gamma[] = {1.0};
  cmsToneCurve* identity = cmsBuildParametricToneCurve(nullptr, 1, unit_gamma);

  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  start_display_profile(profile, 2.4, INTENT_RELATIVE_COLORIMETRIC);
  cmsWriteTag(profile, cmsSigRedColorantTag, &colorants[0]);
  cmsWriteTag(profile, cmsSigGreenColorantTag, &colorants[1]);
  cmsWriteTag(profile, cmsSigBlueColorantTag, &colorants[2]);
  cmsWriteTag(profile, cmsSigRedTRCTag, identity);
  cmsLinkTag(profile, cmsSigGreenTRCTag, cmsSigRedTRCTag);
  cmsLinkTag(profile, cmsSigBlueTRCTag, cmsSigRedTRCTag);
  const cmsCIEXYZ luminance{0.0, 80.0, 0.0};
  cmsWriteTag(profile, cmsSigLuminanceTag, &luminance);
  cmsTechnologySignature technology = cmsSigCRTDisplay;
  cmsWriteTag(profile, cmsSigTechnologyTag, &technology);
  cmsICCMeasurementConditions measurement{1, {0, 0, 0}, 0, 0.0, cmsILLUMINANT_TYPE_D65};
  cmsWriteTag(profile, cmsSigMeasurementTag, &measurement);
  const cmsCIEXYZ black{0, 0, 0};
  cmsWriteTag(profile, cmsSigMediaBlackPointTag, &black);
  write_text(profile, cmsSigProfileDescriptionTag, description);
  write_text(profile, cmsSigDeviceModelDescTag, "Linear XYZ display");
  write_text(profile, cmsSigViewingCondDescTag, "D65 reference viewing");
  write_text(profile, cmsSigCopyrightTag, copyright_text);
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  write_chad(profile, columns);

  auto bytes = save(profile);
  cmsCloseProfile(profile);
  cmsFreeToneCurve(identity);
  return bytes;
}

void print_array(const char* name, const std::vector<uint8_t>& bytes) {
  std::printf("\nextern const unsigned char %s_icc[] = {", name);
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::printf("%s0x%02x,", i % 16 == 0 ? "\n    " : " ", bytes[i]);
  }
  std::printf("\n};\nextern const unsigned int %s_icc_len = %zu;\n", name, bytes.size());
}

}  // namespace

int main() {
  std::printf("// Generated by color/tools/make_builtin_icc.cpp; do not edit by hand.\n");
  std::printf("#include \"color/icc/builtin_profile_bytes.h\"\n\nnamespace kavo::color {\n");
  for (const auto& p : matrix_profiles) print_array(p.name, make_matrix_profile(p));
  print_array("D65_XYZ", make_xyz_profile("Linear CIE XYZ, D65 relative", false));
  print_array("D65channelscaledXYZ", make_xyz_profile("Linear CIE XYZ, D65 white at 1", true));
  std::printf("\n}  // namespace kavo::color\n");
  return 0;
}
