#pragma once
// One GtkFileChooserDialog, set up as a request asks: its action, filters, start folder and name, and
// made transient for the owner's X11 window so that the window manager keeps it above the shell's
// window. The shell's window is not a GTK window, so GtkFileChooserNative (which takes only a GTK
// parent) cannot be used.
#include <gtk/gtk.h>

#include "core/fbstring.h"
#include "core/file_dialogs/nfd.h"

namespace kavo::platform::file_dialog {

enum class chooser_kind { open, open_multiple, save, pick_folder, pick_folder_multiple };

struct chooser_request {
  chooser_kind kind = chooser_kind::open;
  const dialog_filter* filters = nullptr;
  uint32_t filter_count = 0;
  const char* start_folder = nullptr;
  const char* start_name = nullptr;
  dialog_owner owner{DIALOG_OWNER_NONE, nullptr};
};

const char* chooser_label(chooser_kind kind);  // "open", "save", ... for the log lines

// "*.[cC][uU][bB][eE]": the filter matches an extension in any letter case.
fbstring case_insensitive_pattern(const fbstring& extension);

// The owner's X window as a foreign GDK window, or null without a usable owner. Unref with
// g_object_unref.
GdkWindow* owner_window(const dialog_owner& owner);

// Realised and transient for `owner` (which may be null); not yet shown.
GtkWidget* create_chooser(const chooser_request& request, GdkWindow* owner);

// The chosen files or folders of a dialog that ended with GTK_RESPONSE_ACCEPT.
fbvector<fbstring> chosen_paths(GtkWidget* dialog);

// Gives the owner the focus back once its dialog has gone.
void restore_owner(GdkWindow* owner, chooser_kind kind);

}  // namespace kavo::platform::file_dialog
