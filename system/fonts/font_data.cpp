/*
 * Maps each named face accessor to a font role and asks `role_bytes` for it on every call, keeping
 * nothing here. The first call for a file may therefore read the disk. Pointers returned stay
 * usable until `set_font_search_folders` drops the loaded files.
 */
#include "system/fonts/font_data.h"

#include <cstring>

#include "system/fonts/font_files.h"

namespace kavo {
namespace {

using fonts::font_role;

const unsigned char* data_of(font_role role) { return fonts::role_bytes(role).data; }
unsigned int size_of(font_role role) { return fonts::role_bytes(role).size; }

// The buffer's size is not passed in, so the caller must first allocate what the matching size
// accessor returns. A null buffer gives false as well.
bool copy_of(font_role role, void* buffer) {
  const fonts::font_bytes bytes = fonts::role_bytes(role);
  if (bytes.data == nullptr || buffer == nullptr) return false;
  std::memcpy(buffer, bytes.data, bytes.size);
  return true;
}

}  // namespace

const unsigned char* Helvetica_Regular_ttf_data() { return data_of(font_role::regular); }
unsigned int Helvetica_Regular_ttf_size() { return size_of(font_role::regular); }
const unsigned char* Helvetica_Cond_ttf_data() { return data_of(font_role::condensed); }
unsigned int Helvetica_Cond_ttf_size() { return size_of(font_role::condensed); }
const unsigned char* Helvetica_Bold_ttf_data() { return data_of(font_role::bold); }
unsigned int Helvetica_Bold_ttf_size() { return size_of(font_role::bold); }
// This role names the same file as the regular one, so both accessors return the same pointer.
const unsigned char* Helvetica_Regular_pl_ttf_data() { return data_of(font_role::regular_polish); }
unsigned int Helvetica_Regular_pl_ttf_size() { return size_of(font_role::regular_polish); }

namespace font_data_arial_unicode {
size_t get_size() { return size_of(font_role::cjk); }
bool get_data(void* buffer) { return copy_of(font_role::cjk, buffer); }
}  // namespace font_data_arial_unicode

namespace fontawesome5_pro_regular_400 {
const unsigned char* get_fontawesome5_pro_regular_4000_data() { return data_of(font_role::icons); }
unsigned int get_fontawesome5_pro_regular_4000_size() { return size_of(font_role::icons); }
bool get_data(void* buffer) { return copy_of(font_role::icons, buffer); }
}  // namespace fontawesome5_pro_regular_400

}  // namespace kavo
