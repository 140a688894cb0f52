#pragma once
// Requests a window manager or a user would make of a window, sent to it over a connection of the
// test's own.
namespace kavo::test {

// The close button: WM_DELETE_WINDOW through WM_PROTOCOLS.
void send_close_request(unsigned long window);

}  // namespace kavo::test
