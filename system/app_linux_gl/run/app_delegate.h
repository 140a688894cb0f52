#pragma once
// The application's start without `modal`: the main window and its controller, the shell's menu
// model, stay on top and full screen from the start-up record, the application's init and the open
// requests that waited for it (open_requests.h), and the secondary window again when the application
// stored it as open.
namespace kavo::shell {

void start_application_delegate();

}  // namespace kavo::shell
