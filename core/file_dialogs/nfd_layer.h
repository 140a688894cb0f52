#pragma once
// What a file-dialog layer implements, and the shared pieces it builds its answers from. The layer
// defines NFD_Init, NFD_Quit, the five U8 `_With_Impl` dialogs and the two panel functions below; the
// plain and `N` forms, path sets, path buffers and the error text are common (nfd_common.cpp).
#include <functional>

#include "core/fbstring.h"
#include "core/file_dialogs/nfd.h"

// The text NFD_GetError gives until NFD_ClearError; `text` must be a string literal.
void NFDi_SetError(const char* text);
// A malloc'ed copy for the caller to free with NFD_FreePathU8; null (and the error text set) when the
// allocation fails.
nfd_char* NFDi_CopyPath(const kavo::fbstring& path);
// A path set of the given paths, owned by the caller until NFD_PathSet_Free.
const nfd_path_set* NFDi_NewPathSet(kavo::fbvector<kavo::fbstring> paths);

namespace kavo::core {

struct native_panel_request {
  bool save = false;
  fbstring filter;        // comma-separated extensions; "" for every file
  fbstring default_path;  // the folder to start in; "" for the layer's choice
  void* parent = nullptr;  // the shell's window handle, or null
};

// A non-modal open or save panel, main thread. `done` runs on the main thread once the panel ends:
// true and the chosen path, or false and "". A layer without panels calls it at once with false.
void NFDi_ShowPanel(const native_panel_request& request, std::function<void(bool, const fbstring&)> done);

// Lets the layer's non-modal panels handle their input; the main loop calls it every turn.
void NFDi_ProcessPanelEvents();

}  // namespace kavo::core
