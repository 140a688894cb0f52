#pragma once
// The language menu's choice: saved at once, used from the next start (the running UI keeps the
// catalogue it started with).
namespace kd {

// Reads config.ini afresh, sets `language` to `locale` ("" is English) and saves it.
void switch_lang(const char* locale);

}  // namespace kd
