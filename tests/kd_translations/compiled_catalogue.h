#pragma once
// The entries of a compiled gettext catalogue (.mo), as the application's lookups see them: msgfmt
// leaves out untranslated and fuzzy entries, so a key present here has a translation.
#include <map>
#include <string>

namespace kd::test {

// Key to translation, the header entry (empty key) left out; empty when the file cannot be read or is
// not a catalogue (the caller's check on the expected keys then names them all).
std::map<std::string, std::string> read_compiled_catalogue(const std::string& path);

// The compiled catalogue of `locale` ("pl_PL") the build put under the share folder.
std::string built_catalogue_path(const std::string& locale);

// The source catalogue of `locale` in the project tree.
std::string source_catalogue_path(const std::string& locale);

}  // namespace kd::test
