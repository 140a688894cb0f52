#pragma once
// The texts the display application translates, read from its sources by xgettext (the gettext tools'
// own C++ reader: adjacent literals joined, escapes decoded) with the translation call and its
// wrappers as keywords. A call that passes a variable hides its texts from the reader: those calls are
// found separately, so each one is either a known wrapper or a failure that names it.
#include <string>
#include <vector>

namespace kd::test {

struct source_text {
  std::string id;     // the catalogue key, the English text
  std::string where;  // the first place it appears: "<file>:<line>"
  bool c_format = false;  // xgettext saw printf conversions in it
};

struct source_extraction {
  bool ran = false;  // xgettext ran and its output was read
  std::string output;  // what it said, for a failure message
  std::vector<source_text> texts;
};

// A call of a translating function that passes something other than a literal: `argument` given to
// `function` at `where` ("<file>:<line>"). When the argument is a parameter of the function around the
// call, that function is a wrapper: `wrapper` is its keyword ("name:position"), else empty.
struct variable_text_call {
  std::string where;
  std::string function;
  std::string argument;
  std::string wrapper;
};

// The project's root folder (the tests folder's parent).
std::string project_root();

// The display application's sources below the root (KavoDisplay/, KavoDisplayCommon/), as paths
// relative to it, sorted.
std::vector<std::string> application_sources();

// Runs xgettext over `files` (relative to the root) with the keywords ("name:argument") and no others.
source_extraction extract_source_texts(const std::vector<std::string>& files, const std::vector<std::string>& keywords);

// Every call in `files` of the functions named by `keywords` ("name:position") whose text argument is
// not a string literal; the translation function's own files are left out.
std::vector<variable_text_call> variable_text_calls(const std::vector<std::string>& files,
                                                    const std::vector<std::string>& keywords);

// One text a drawing call of Dear ImGui shows (ImGui::Text and its kin, a window's title, a tooltip):
// `argument` as written, given to `function` at `where` ("<file>:<line>"). For the printf-style calls
// these are the format and the arguments of its %s conversions.
struct shown_argument {
  std::string where;
  std::string function;
  std::string argument;
  bool literal = false;  // a string literal; `text` holds its bytes, escapes decoded
  std::string text;
};

// Every text the drawing calls in `files` (relative to the root) show.
std::vector<shown_argument> shown_arguments(const std::vector<std::string>& files);

// A character beyond ASCII in a string literal of the sources, written as UTF-8 or as a \u, \U or \x
// escape (the icons), with the first place it appears.
struct literal_character {
  char32_t code = 0;
  std::string where;
};

// Every distinct such character of the string literals in `files` (relative to the root); comments
// are skipped.
std::vector<literal_character> non_ascii_literal_characters(const std::vector<std::string>& files);

}  // namespace kd::test
