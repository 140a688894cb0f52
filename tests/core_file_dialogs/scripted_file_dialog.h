#pragma once
// A file-dialog layer the test scripts: each dialog answers with the next scripted answer and can be
// held open until the test lets it go, so that dialogs overlap. Panels wait for the test to end them.
#include <functional>
#include <string>

#include "core/fbstring.h"

namespace kavo::test::scripted_dialogs {

struct answer {
  int result = 2;      // NFD_OKAY (1) with `path`, NFD_CANCEL (2), NFD_ERROR (0)
  std::string path;
};

void reset();
void script(answer next);              // answers in order; without one a dialog is cancelled
void hold_dialogs(bool hold);          // dialogs wait in the layer until released
void release_dialogs();
int dialogs_waiting();                 // dialogs inside the layer right now
int init_calls();
int quit_calls();
int dialog_calls();
std::string last_start_folder();
void* last_owner();

// The panel the layer shows, ended by the test on the main thread.
bool panel_open();
void end_panel(bool chosen, const fbstring& path);

}  // namespace kavo::test::scripted_dialogs
