#include "platform/message_box/message_box.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "core/log/logger.h"

namespace kavo::platform {
namespace {

// GTK may already be up (the file dialogs bring it up the same way). It must not call setlocale: the
// process keeps the classic C locale for its number parsing.
bool gtk_available() {
  if (gdk_display_get_default() != nullptr) return true;
  gtk_disable_setlocale();
  return gtk_init_check(nullptr, nullptr) != FALSE;
}

GtkMessageType message_type(message_box_style style) {
  switch (style) {
    case message_box_style::warning:
      return GTK_MESSAGE_WARNING;
    case message_box_style::error:
      return GTK_MESSAGE_ERROR;
    case message_box_style::info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

void write_to_stderr(std::string_view message, std::string_view title) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(title.size()), title.data(), static_cast<int>(message.size()),
               message.data());
  std::fflush(stderr);
}

}  // namespace

bool show_message_box(std::string_view message, std::string_view title, message_box_style style) {
  if (!gtk_available()) {
    write_to_stderr(message, title);
    return false;
  }
  const std::string text(message);
  const std::string caption(title);
  // The text goes in as an argument of "%s", never as the format.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, message_type(style), GTK_BUTTONS_OK, "%s",
                                             text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  // There is no parent to centre on (the message comes before or instead of the main window).
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // Let GTK take the window down before the caller goes on (often to abort).
  while (gtk_events_pending() != FALSE) gtk_main_iteration();
  core::log()->debug("show_message_box: '{}' closed", caption);
  return true;
}

}  // namespace kavo::platform
