#pragma once
// What the GL renderer of the current UI context keeps, for tests and benchmarks that check how it
// builds programs and reuses buffers. Not for the shell or the application.
#include <functional>

#include "system/imgui/imgui_gl_buffer_cache.h"
#include "system/imgui/imgui_gl_programs.h"

namespace kavo::ui {

// Null before ImGui_ImplKavoGL_Init of the current context.
program_manager* gl_renderer_programs();
buffer_cache* gl_renderer_buffers();
// Replaces the steady clock both read (seconds).
void gl_renderer_set_clock(std::function<double()> clock);
// Replaces how a program is built (the default is build_ui_program).
void gl_renderer_set_program_builder(program_manager::build_function build);

}  // namespace kavo::ui
