#pragma once
// Where the UI's faces come from. Each role names one file; the file is looked for in the search
// folders in order (the resources folder first, then where Debian's font packages install them), read
// on first use and kept for the life of the process. A file found nowhere gives one error line, in
// the log and on stderr, naming the file and what provides it; its role then reads as empty.
// Main thread only, like the UI that reads the faces.
#include <cstdint>

#include "core/fbstring.h"

namespace kavo::fonts {

enum class font_role { regular, condensed, bold, regular_polish, cjk, icons };

struct font_bytes {
  const uint8_t* data = nullptr;  // null when the file was not found or could not be read
  uint32_t size = 0;
};

// The role's file, read once.
font_bytes role_bytes(font_role role);
// The role's file name and the package or step that provides it, for messages.
const char* role_file_name(font_role role);
const char* role_provider(font_role role);

// The resources folder's fonts/ folder beside the executable (the build tree's resources/, or the
// installed share/kavodisplay/), then the folders of fonts-liberation and fonts-wqy-microhei.
fbvector<fbstring> default_font_search_folders();
fbvector<fbstring> font_search_folders();
// Replaces the search folders and forgets every file read so far (tests point them elsewhere). Call
// it only while no font atlas points at bytes read before.
void set_font_search_folders(fbvector<fbstring> folders);

}  // namespace kavo::fonts
