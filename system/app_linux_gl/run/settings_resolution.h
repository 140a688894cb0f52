#pragma once
// How the shell reads values of the start-up record and of its operations.

namespace kavo::shell {

// The scale handed to the UI set-up: the record's value above 0.5, else 1.0.
float resolve_ui_scaling(float ui_scaling);

// The preview colour space 0..2; anything else (negatives included) is 2.
int resolve_colorspace(int colorspace);

// The main window's size: the record's when both sides are within 100..16384 (GLFW refuses sizes
// <= 0), else 1280 x 800. True when the record's size was kept.
bool resolve_window_size(int& width, int& height);

}  // namespace kavo::shell
