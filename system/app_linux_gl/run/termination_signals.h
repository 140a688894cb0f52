#pragma once
// SIGTERM and SIGINT end the application through its one close path: the handler only records the
// signal and ends the file dialogs' service (so that a modal dialog that is up cancels itself); the main
// loop sees the signal, logs it and closes the main window. SIGPIPE is ignored: a peer that
// goes away must not end the process in the middle of a write.
namespace kavo::shell {

void ignore_sigpipe();
void install_termination_handlers();
void restore_termination_handlers();
// The recorded signal (SIGTERM or SIGINT), taken once; 0 when none arrived.
int take_termination_signal();
// "SIGTERM", "SIGINT".
const char* termination_signal_name(int signal_number);

}  // namespace kavo::shell
