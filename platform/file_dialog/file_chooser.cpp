/*
 * Turns a chooser_request into a GTK dialog and reads the answer back. The caller first wraps the
 * shell's window with owner_window, then has create_chooser build the dialog above it and lets it
 * run. chosen_paths must be called while the dialog still exists, restore_owner after it has gone.
 * The owner reference stays with the caller throughout: create_chooser and restore_owner borrow
 * it. The request's kind alone decides the action, the button, multiple choice and whether filters
 * apply.
 */
#include "platform/file_dialog/file_chooser.h"

#include <gdk/gdkx.h>

#include <cctype>

#include "color/icc/icc_reader.h"
#include "core/strings/string_utils.h"
#include "platform/file_dialog/nfd_log.h"

namespace kavo::platform::file_dialog {
namespace {

struct chooser_text {
  const char* title;
  GtkFileChooserAction action;
  const char* accept;
};

chooser_text text_of(chooser_kind kind) {
  switch (kind) {
    case chooser_kind::save:
      return {"Save File", GTK_FILE_CHOOSER_ACTION_SAVE, "_Save"};
    case chooser_kind::pick_folder:
    case chooser_kind::pick_folder_multiple:
      return {"Select Folder", GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select"};
    case chooser_kind::open:
    case chooser_kind::open_multiple:
      break;
  }
  return {"Open File", GTK_FILE_CHOOSER_ACTION_OPEN, "_Open"};
}

bool is_multiple(chooser_kind kind) {
  return kind == chooser_kind::open_multiple || kind == chooser_kind::pick_folder_multiple;
}

bool has_files(chooser_kind kind) { return kind != chooser_kind::pick_folder && kind != chooser_kind::pick_folder_multiple; }

// Each entry becomes one filter with a pattern per extension: "cube,3dl" gives one choice that
// matches both. Without a label the extension list is shown instead; an entry without extensions
// is skipped.
void add_filters(GtkFileChooser* chooser, const dialog_filter* filters, uint32_t count) {
  for (uint32_t i = 0; filters != nullptr && i < count; ++i) {
    if (filters[i].extensions == nullptr) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, filters[i].label != nullptr ? filters[i].label : filters[i].extensions);
    for (const fbstring& extension : core::string_utils::split(filters[i].extensions, ",")) {
      if (!extension.empty()) gtk_file_filter_add_pattern(filter, case_insensitive_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the reference
  }
}

}  // namespace

const char* chooser_label(chooser_kind kind) {
  switch (kind) {
    case chooser_kind::open_multiple:
      return "open-multiple";
    case chooser_kind::save:
      return "save";
    case chooser_kind::pick_folder:
      return "pick-folder";
    case chooser_kind::pick_folder_multiple:
      return "pick-folder-multiple";
    case chooser_kind::open:
      break;
  }
  return "open";
}

// Letters become a pair of both cases and other characters stay: "3dl" gives "*.3[dD][lL]".
fbstring case_insensitive_pattern(const fbstring& extension) {
  fbstring pattern = "*.";
  for (const char c : extension) {
    // std::isalpha is undefined for a negative char, hence the unsigned byte. Bytes from 0x80 up
    // are copied unchanged whatever the locale calls them, which keeps UTF-8 sequences whole.
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalpha(byte) && byte < 0x80) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(byte));
      pattern += static_cast<char>(std::toupper(byte));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      pattern += '[';  // a glob character in a name stands for itself
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

GdkWindow* owner_window(const dialog_owner& owner) {
  if (owner.kind != DIALOG_OWNER_WINDOW || owner.window == nullptr) return nullptr;
  const auto* ref = static_cast<const color::x11_window_ref*>(owner.window);
  GdkDisplay* display = gdk_display_get_default();
  // GDK may run on a display that is not X11, where an X window id means nothing; the dialog then
  // simply has no owner.
  if (ref->window == 0 || display == nullptr || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  // Null for a window the server no longer knows; GDK traps the X error itself.
  return gdk_x11_window_foreign_new_for_display(display, ref->window);
}

GtkWidget* create_chooser(const chooser_request& request, GdkWindow* owner) {
  const chooser_text text = text_of(request.kind);
  GtkWidget* dialog = gtk_file_chooser_dialog_new(text.title, nullptr, text.action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  text.accept, GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  // chosen_paths asks for file names, which exist only for local files, so remote locations are
  // not offered.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, is_multiple(request.kind) ? TRUE : FALSE);
  if (has_files(request.kind)) add_filters(chooser, request.filters, request.filter_count);
  // Without this GTK accepts the name of an existing file without asking.
  if (request.kind == chooser_kind::save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!has_files(request.kind)) gtk_file_chooser_set_create_folders(chooser, TRUE);
  // An empty string counts as no folder: NFDi_ShowPanel passes "" when its request has no default
  // path.
  if (request.start_folder != nullptr && request.start_folder[0] != '\0')
    gtk_file_chooser_set_current_folder(chooser, request.start_folder);
  if (request.kind == chooser_kind::save && request.start_name != nullptr && request.start_name[0] != '\0')
    gtk_file_chooser_set_current_name(chooser, request.start_name);

  // The dialog has no GdkWindow before it is realised, and the owner must be set on that window.
  // Doing it before the dialog is shown lets the window manager see the relation from the start.
  gtk_widget_realize(dialog);
  if (owner != nullptr) gdk_window_set_transient_for(gtk_widget_get_window(dialog), owner);
  nfd_log("{} prepared thread={} owner={}", chooser_label(request.kind), thread_label(),
          static_cast<const void*>(owner));
  return dialog;
}

// GTK hands over both the list and its strings: each string is freed once copied, the list at the
// end.
fbvector<fbstring> chosen_paths(GtkWidget* dialog) {
  fbvector<fbstring> paths;
  GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
  for (GSList* item = names; item != nullptr; item = item->next) {
    paths.emplace_back(static_cast<const char*>(item->data));
    g_free(item->data);
  }
  g_slist_free(names);
  return paths;
}

void restore_owner(GdkWindow* owner, chooser_kind kind) {
  if (owner == nullptr) {
    nfd_log("{} restore owner skipped: no owner window", chooser_label(kind));
    return;
  }
  gdk_window_focus(owner, GDK_CURRENT_TIME);
  // The focus request may still sit in the connection's output buffer; the flush sends it now
  // instead of at some later event turn.
  gdk_display_flush(gdk_window_get_display(owner));
  nfd_log("{} restore owner end window={}", chooser_label(kind), static_cast<const void*>(owner));
}

}  // namespace kavo::platform::file_dialog
