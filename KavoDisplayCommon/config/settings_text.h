#pragma once
// config.ini's text and the record. The text is INI without sections for the record's own keys
// (Boost.PropertyTree's INI reader and writer); [sections] and keys of other versions are carried in
// the record's `unknown` and written back after the 47 keys.
#include "KavoDisplayCommon/config/ofx_config.h"

namespace kd::config {

// Fills `config` from the text, starting from the defaults. False with `error` set (and `config` the
// defaults) for a text that is not INI: a line without "=", a duplicate key or section, NUL bytes. A
// value that does not convert logs one warning and keeps that key's default.
bool parse_settings_text(const kavo::fbstring& text, const kavo::fbstring& path, OfxConfig& config,
                         kavo::fbstring& error);

// The 47 keys in save order, then the unknown keys and sections. Numbers in the classic form.
kavo::fbstring format_settings_text(const OfxConfig& config);

}  // namespace kd::config
