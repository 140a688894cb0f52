#pragma once
// The faces the UI draws with, for the tests that look at glyphs: Liberation's (fonts-liberation), the
// CJK face (fonts-wqy-microhei) and the icon face (Font Awesome 5 Free, which scripts/setup.sh takes
// from npm and the build copies beside the others). One rule for every such test: a missing face skips
// it outside CI and fails it under CI, naming the face and scripts/setup.sh. Header-only: the programs
// that include it link the UI's font library.
#include <string>

#include "system/fonts/font_data.h"
#include "tests/support/prerequisite.h"

namespace kavo::test {

// The faces missing from this build ("" when none); the CJK face only when `with_cjk`.
inline std::string missing_ui_faces(bool with_cjk) {
  std::string missing;
  const auto note = [&](bool present, const char* face) {
    if (!present) missing += (missing.empty() ? "" : ", ") + std::string(face);
  };
  note(Helvetica_Regular_ttf_data() != nullptr && Helvetica_Cond_ttf_data() != nullptr &&
           Helvetica_Bold_ttf_data() != nullptr,
       "the Liberation faces");
  note(fontawesome5_pro_regular_400::get_fontawesome5_pro_regular_4000_data() != nullptr,
       "the icon face (fa-solid-900.ttf)");
  if (with_cjk) note(font_data_arial_unicode::get_size() > 0, "the CJK face (wqy-microhei.ttc)");
  return missing;
}

}  // namespace kavo::test

#define KAVO_REQUIRE_UI_FACES(with_cjk)                                                                      \
  do {                                                                                                       \
    const std::string missing_faces = ::kavo::test::missing_ui_faces(with_cjk);                              \
    KAVO_REQUIRE_PREREQUISITE(missing_faces.empty(), missing_faces,                                          \
                              "scripts/setup.sh installs fonts-liberation, fonts-wqy-microhei and, from npm, " \
                              "the icon face; build again after it");                                        \
  } while (false)
