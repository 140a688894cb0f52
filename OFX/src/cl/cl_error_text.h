#pragma once
// The OpenCL path's error texts: "<message> [<code>] - <code's name>", the name being the OpenCL
// standard's for codes 0 to -63 and "Unspecified Error" for any other. Every write is bounded by the
// text's capacity (a render's text is 2048 bytes, a build log often many KiB), and the text carries no
// trailing line break: it is posted to the host and logged as it stands.
#include <cstddef>

// The standard's name of `code`.
const char* cl_error_name(int code);

// When `code` is not 0: writes the message with the code and its name into `error` and returns true.
bool CheckError(int code, const char* message, char* error, size_t capacity);

// Copies `text` into `error`, cut at the capacity, with the line breaks at its end dropped.
void write_cl_text(const char* text, char* error, size_t capacity);
