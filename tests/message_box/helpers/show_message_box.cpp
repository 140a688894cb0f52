// Shows one message box in a fresh process (GTK's state is the process's): argv[1] the text, argv[2]
// the title. Exits 0 after the dialog was closed, 3 when the message went to stderr.
#include "platform/message_box/message_box.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  return kavo::platform::show_message_box(argv[1], argv[2], kavo::platform::message_box_style::error) ? 0 : 3;
}
