#pragma once
// config.ini's text and the record. The text is INI without sections for the record's own keys
// (Boost.PropertyTree's INI reader and writer); [sections] and keys of other versions are carried in
// the record's `unknown` and written back after the 47 keys. Keys and sections are two name spaces: a
// section named like a key is a section, kept as one.
#include "KavoDisplayCommon/config/ofx_config.h"

namespace kd::config {

// Fills `config` from the text, starting from the defaults. False with `error` set (and `config` the
// defaults) for a text that is not INI: a line without "=", a duplicate key or section, NUL bytes. A
// value that does not convert logs one warning and keeps that key's default.
bool parse_settings_text(const kavo::fbstring& text, const kavo::fbstring& path, OfxConfig& config,
                         kavo::fbstring& error);

// The warning of a value of the file that cannot be used, whose key then takes its default: the
// reader's for a value that does not convert, and its users' for one that converts but is unusable.
void warn_invalid_value(const char* key, const kavo::fbstring& why);

// The 47 keys in save order, then the unknown keys and sections. Numbers in the classic form. What would
// not read back as itself is left out with a warning, and the rest is written: a value with a line feed
// or a NUL, or with a blank (a carriage return among them) at either end; a kept name that is empty, has
// blanks around it, holds a line break, a NUL or '=' (']' in a section's name), or begins with '[', ';'
// or '#'. A carriage return inside a value reads back as written, and is written.
kavo::fbstring format_settings_text(const OfxConfig& config);

}  // namespace kd::config
