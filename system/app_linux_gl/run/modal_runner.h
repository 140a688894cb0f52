#pragma once
// The application's start with `modal`: the main content in one window, the same frame loop, and no
// menu model or secondary window; run returns once that window has closed. With
// `detach_on_modal_close` the closing window's callbacks are ignored from the start of its close.
namespace kavo::shell {

void start_modal_runner();

}  // namespace kavo::shell
