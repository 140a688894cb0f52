#pragma once
// Files dropped onto a window of the shell. Only media files are offered to the application: those
// whose extension, compared in lower case, is an image, movie or camera-raw type of the list in
// file_drop.cpp. The application sees on_file_dropping once (it may refuse by clearing `accept`) and
// then, unless it refused, on_file_drop, both with the accepted paths in drop order and the drop
// position in view points from the window's top-left corner.
//
// GLFW 3.3 on X11 reports completed drops only (paths, no position, no drag-over): there is no drag
// feedback, and the position is the pointer's at the drop.
#include <string_view>

#include "core/fbstring.h"

namespace kavo {
class app;
}

namespace kavo::shell {

bool is_acceptable_drop_path(std::string_view path);
fbvector<fbstring> acceptable_drop_paths(const fbvector<fbstring>& paths);
// True when the application received the drop (on_file_drop ran).
bool deliver_file_drop(app* application, const fbvector<fbstring>& paths, float x, float y);

}  // namespace kavo::shell
