#pragma once
// Where the UI drew its labelled controls, for a test that drives the built program from outside as a
// user would (pointer and keys through the X server). With KAVO_UI_ITEM_REPORT naming a file, the widget
// set's item locator is installed and the file holds one line per item heard so far,
//   <window>\t<label>\t<x0> <y0> <x1> <y1>      (the main window's pixels, the latest part its window showed)
// rewritten whole (through a rename, so a reader never sees half a file) after a frame in which an item
// was new or moved. Without the variable nothing is installed and each frame costs one test.
namespace kd {

// Main thread, before the first frame.
void start_ui_item_report();
// Main thread, at the end of each frame.
void flush_ui_item_report();
// Main thread, before the UI goes.
void stop_ui_item_report();

}  // namespace kd
