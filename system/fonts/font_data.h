#pragma once
// The UI's faces by role, under the names the UI set-up knows them by. Each accessor returns the bytes
// of the role's file, read once (font_files.h), or null and 0 when the file is missing; none allocates.
//
//   regular UI face ............ Helvetica_Regular   LiberationSans-Regular.ttf
//   condensed face ............. Helvetica_Cond      LiberationSansNarrow-Regular.ttf
//   bold face .................. Helvetica_Bold      LiberationSans-Bold.ttf
//   face with the Polish letters Helvetica_Regular_pl LiberationSans-Regular.ttf
//   CJK face ................... font_data_arial_unicode   wqy-microhei.ttc
//   icons (U+F000 to U+F958) ... fontawesome5_pro_regular_400   fa-solid-900.ttf (Font Awesome 5 Free Solid)
#include <cstddef>
#include <cstdint>

namespace kavo {

const unsigned char* Helvetica_Regular_ttf_data();
unsigned int Helvetica_Regular_ttf_size();
const unsigned char* Helvetica_Cond_ttf_data();
unsigned int Helvetica_Cond_ttf_size();
const unsigned char* Helvetica_Bold_ttf_data();
unsigned int Helvetica_Bold_ttf_size();
const unsigned char* Helvetica_Regular_pl_ttf_data();
unsigned int Helvetica_Regular_pl_ttf_size();

namespace font_data_arial_unicode {
// The face's byte size (0 when missing), and a copy of the whole file into a caller's buffer of that
// size; false when the face is missing.
size_t get_size();
bool get_data(void* buffer);
}  // namespace font_data_arial_unicode

namespace fontawesome5_pro_regular_400 {
const unsigned char* get_fontawesome5_pro_regular_4000_data();
unsigned int get_fontawesome5_pro_regular_4000_size();
bool get_data(void* buffer);
}  // namespace fontawesome5_pro_regular_400

}  // namespace kavo
