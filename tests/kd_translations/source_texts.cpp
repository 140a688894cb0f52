/*
 * Gathers texts from C++ sources in two ways. One runs xgettext over the files and parses the
 * template it prints. The other scans the raw text with regular expressions and small readers for
 * arguments and literals, with no real C++ parser behind them. The call scans use wrapper_keyword
 * to recognise a function that merely passes on its own parameter, so that its callers can be
 * looked at instead. File names are relative to project_root, which is put in front of them before
 * reading.
 */
#include "tests/kd_translations/source_texts.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "tests/support/child_process.h"

namespace kd::test {
namespace {

// The body of one quoted line of a .po file, its escapes decoded.
std::string po_string(const std::string& line) {
  const size_t open = line.find('"');
  const size_t close = line.rfind('"');
  std::string out;
  // A line with no quote, or with a single one (open equals close), has no body and gives an empty
  // string.
  if (open == std::string::npos || close <= open) return out;
  for (size_t i = open + 1; i < close; ++i) {
    if (line[i] != '\\' || i + 1 >= close) {
      out += line[i];
      continue;
    }
    const char escaped = line[++i];
    switch (escaped) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      default: out += escaped; break;  // \" and \\ .
    }
  }
  return out;
}

// A small state machine over the lines: the comment lines before a msgid fill `current`, msgid
// opens the entry, quoted lines extend it and msgstr closes it. Once closed, in_id is false, so
// the quoted lines of the translation are not added to the id, and a further msgstr line of the
// same entry pushes nothing.
std::vector<source_text> parse_template(const std::string& text) {
  std::vector<source_text> texts;
  std::istringstream lines(text);
  std::string line;
  source_text current;
  bool in_id = false;
  auto finish = [&] {
    if (in_id && !current.id.empty()) texts.push_back(current);  // the empty id is the header
    current = {};
    in_id = false;
  };
  while (std::getline(lines, line)) {
    if (line.rfind("#:", 0) == 0) {
      // Only the first place is kept: "#: a.cpp:3 b.cpp:9" gives "a.cpp:3", and later "#:" lines
      // of the entry are ignored.
      if (current.where.empty()) {
        std::istringstream places(line.substr(2));
        places >> current.where;
      }
    } else if (line.rfind("#,", 0) == 0) {
      current.c_format = current.c_format || line.find("c-format") != std::string::npos;
    } else if (line.rfind("msgid ", 0) == 0) {
      in_id = true;
      current.id = po_string(line);
    } else if (in_id && line.rfind('"', 0) == 0) {
      current.id += po_string(line);
    } else if (line.rfind("msgstr", 0) == 0) {
      finish();
    }
  }
  return texts;
}

// Anchored at the start, so an argument such as u8"x" counts as a literal while name + "x" does
// not.
const std::regex literal_start(R"(^(u8|u|U|L)?R?")");

// The bytes of the literal whose opening quote is at `at`, escapes decoded; `at` ends past the closing
// quote (defined with the literal reader below).
std::string literal_bytes(const std::string& text, size_t& at);
// Tells a declaration from a call by how the argument begins: the call patterns match both
// "show(const char* text)" and "show(text)".
const std::regex parameter_declaration(R"(^(const\s|char\s*\*|std::|kavo::))");

// The arguments of the call whose opening parenthesis is at `open`, trimmed: split at the commas of
// its own level, with literals and nested brackets passed over.
std::vector<std::string> call_arguments(const std::string& text, size_t open) {
  // Starts with one empty argument, so a call with empty parentheses returns one empty string,
  // never an empty vector. For (a, g(b, c), "x,y") the result is a, then g(b, c), then "x,y" with
  // its quotes.
  std::vector<std::string> arguments(1);
  int depth = 0;
  for (size_t at = open + 1; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"' || c == '\'') {
      const size_t start = at;
      // Stops on the matching quote and steps over the character after a backslash, so an escaped
      // quote does not end the literal. Brackets and commas inside it never reach the depth count.
      for (++at; at < text.size() && text[at] != c; ++at)
        if (text[at] == '\\') ++at;
      arguments.back() += text.substr(start, at - start + 1);
      continue;
    }
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') {
      // A closing bracket at depth 0 is the call's own and ends the scan; a nested one lowers the
      // depth and is kept as part of the argument.
      if (depth-- == 0) break;
    }
    if (c == ',' && depth == 0) {
      arguments.emplace_back();
      continue;
    }
    arguments.back() += c;
  }
  for (std::string& argument : arguments) {
    const size_t first = argument.find_first_not_of(" \t\r\n");
    const size_t last = argument.find_last_not_of(" \t\r\n");
    argument = first == std::string::npos ? std::string() : argument.substr(first, last - first + 1);
  }
  return arguments;
}

// "name:position" of the function around `at` when `argument` is one of its parameters, else "". The
// function is the last definition head ("name(parameters) {") before the call that is not a statement.
std::string wrapper_keyword(const std::string& text, size_t at, const std::string& argument) {
  // The parameter list may hold no parentheses, braces or semicolons, which keeps a match from
  // running across statements. For "void label(const char* text) {" followed by a call that passes
  // text, the result is "label:1".
  static const std::regex head(R"(([A-Za-z_][A-Za-z0-9_]*)\s*\(([^;{}()]*)\)\s*(const\s*)?\{)");
  static const std::regex statement("^(if|for|while|switch|catch)$");
  std::smatch last;
  bool found = false;
  for (auto m = std::sregex_iterator(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), head);
       m != std::sregex_iterator(); ++m) {
    if (std::regex_match((*m)[1].str(), statement)) continue;
    last = *m;
    found = true;
  }
  if (!found) return {};
  const std::string parameters = last[2].str();
  // Captures the last identifier before a comma or the end, with a default value passed over:
  // "const char* text, int size = 4" yields text as 1 and size as 2. Positions count from 1, as in
  // the keywords.
  static const std::regex parameter(R"(([A-Za-z_][A-Za-z0-9_]*)\s*(=[^,]*)?(,|$))");
  size_t position = 0;
  for (auto p = std::sregex_iterator(parameters.begin(), parameters.end(), parameter); p != std::sregex_iterator(); ++p) {
    ++position;
    if ((*p)[1].str() == argument) return last[1].str() + ":" + std::to_string(position);
  }
  return {};
}

// A file that cannot be opened gives an empty string, so the scans find nothing in it and report
// no error.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

std::string project_root() { return std::filesystem::weakly_canonical(std::string(KAVO_TEST_SOURCE_DIR) + "/..").string(); }

std::vector<std::string> application_sources() {
  std::vector<std::string> files;
  const std::filesystem::path root = project_root();
  for (const char* folder : {"KavoDisplay", "KavoDisplayCommon"}) {
    // The iterator throws when the folder does not exist, so a wrong root is not mistaken for a
    // project without sources.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
      const std::string extension = entry.path().extension().string();
      if (entry.is_regular_file() && (extension == ".cpp" || extension == ".h")) {
        files.push_back(std::filesystem::relative(entry.path(), root).string());
      }
    }
  }
  // Directory order is unspecified; sorting makes the results, and which place counts as the
  // first, the same on each run.
  std::sort(files.begin(), files.end());
  return files;
}

source_extraction extract_source_texts(const std::vector<std::string>& files, const std::vector<std::string>& keywords) {
  kavo::test::child_options xgettext;
  // The file arguments are relative to the root, so xgettext has to run there to find them.
  xgettext.working_dir = project_root();
  // A bare --keyword drops the default keywords (gettext, _, ...), which this code does not use.
  xgettext.argv = {"xgettext", "--language=C++", "--from-code=UTF-8", "--no-wrap", "--keyword", "--output=-"};
  for (const std::string& keyword : keywords) xgettext.argv.push_back("--keyword=" + keyword);
  xgettext.argv.insert(xgettext.argv.end(), files.begin(), files.end());
  const kavo::test::child_result done = kavo::test::run_child(xgettext);
  source_extraction extraction;
  extraction.output = done.output;
  // The output is kept even when the run fails, but it is parsed only after a zero exit code.
  extraction.ran = done.started && done.exit_code == 0;
  if (extraction.ran) extraction.texts = parse_template(done.output);
  return extraction;
}

std::vector<variable_text_call> variable_text_calls(const std::vector<std::string>& files,
                                                    const std::vector<std::string>& keywords) {
  std::vector<variable_text_call> calls;
  for (const std::string& file : files) {
    if (file.rfind("KavoDisplayCommon/translations/", 0) == 0) continue;  // the function itself
    const std::string text = read_text(project_root() + "/" + file);
    for (const std::string& keyword : keywords) {
      // The last colon separates the position, so a qualified name keeps its own: "a::b:2" splits
      // into "a::b" and 2.
      const size_t colon = keyword.rfind(':');
      const std::string name = keyword.substr(0, colon);
      const size_t position = std::stoul(keyword.substr(colon + 1));
      // The character before the name must not continue an identifier or be '.' or '>', which
      // leaves out longer names and member calls through an object or pointer. A colon is allowed,
      // so a namespace-qualified call still matches.
      const std::regex call("(^|[^A-Za-z0-9_.>])" + name + R"(\s*\()");
      for (auto m = std::sregex_iterator(text.begin(), text.end(), call); m != std::sregex_iterator(); ++m) {
        // The match ends with the parenthesis, so its last character is the one call_arguments
        // needs.
        const size_t open = static_cast<size_t>(m->position(0) + m->length(0)) - 1;
        const std::vector<std::string> arguments = call_arguments(text, open);
        if (arguments.size() < position) continue;
        const std::string& argument = arguments[position - 1];
        // A literal, or the parameter list of a declaration or definition.
        if (std::regex_search(argument, literal_start) || std::regex_search(argument, parameter_declaration)) continue;
        const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(open), '\n');
        calls.push_back({file + ":" + std::to_string(line), name, argument, wrapper_keyword(text, open, argument)});
      }
    }
  }
  return calls;
}

// Works through a list that grows as it goes: each drawing call is searched in all files, and a
// call that shows a parameter of the surrounding function adds that function to the list. The
// wrapper's callers are then searched in a later round, through as many layers of wrappers as
// there are.
std::vector<shown_argument> shown_arguments(const std::vector<std::string>& files) {
  struct drawing_call {
    std::string name;
    size_t position;  // of the text, or of the printf format
    bool printf_style;
  };
  // Dear ImGui's, then every function of the sources that shows a parameter of its own (a wrapper),
  // whose callers give the texts.
  std::vector<drawing_call> drawing_calls = {
      {"ImGui::Text", 1, true},          {"ImGui::TextDisabled", 1, true}, {"ImGui::TextWrapped", 1, true},
      {"ImGui::BulletText", 1, true},    {"ImGui::SetTooltip", 1, true},   {"ImGui::TextColored", 2, true},
      {"ImGui::TextUnformatted", 1, false}, {"ImGui::Begin", 1, false},
  };
  // Group 5 is the conversion letter, which the walk over the format relies on; adding a group
  // before it would shift that number.
  static const std::regex conversion(R"(%[-+ #0]*(\d+|\*)?(\.(\d+|\*))?(hh|h|ll|l|L|z|j|t)?([diouxXeEfFgGaAcspn%]))");
  std::vector<shown_argument> shown;
  std::vector<std::string> texts;
  // Read once up front, because the texts are scanned again for every drawing call.
  for (const std::string& file : files) texts.push_back(read_text(project_root() + "/" + file));
  // An index rather than iterators, since add() may append to drawing_calls and reallocate it; the
  // size is compared anew each round.
  for (size_t next_call = 0; next_call < drawing_calls.size(); ++next_call) {
    // A copy, because a reference would dangle once add() makes the vector grow.
    const drawing_call drawing = drawing_calls[next_call];
    const std::regex call("(^|[^A-Za-z0-9_.>])" + drawing.name + R"(\s*\()");
    for (size_t f = 0; f < files.size(); ++f) {
      const std::string& file = files[f];
      const std::string& text = texts[f];
      for (auto m = std::sregex_iterator(text.begin(), text.end(), call); m != std::sregex_iterator(); ++m) {
        const size_t open = static_cast<size_t>(m->position(0) + m->length(0)) - 1;
        const std::vector<std::string> arguments = call_arguments(text, open);
        const size_t first = drawing.position - 1;
        if (arguments.size() <= first || arguments[first].empty()) continue;
        if (std::regex_search(arguments[first], parameter_declaration)) continue;  // a declaration
        const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(open), '\n');
        const std::string where = file + ":" + std::to_string(line);
        auto add = [&](const std::string& argument) {
          const std::string wrapper = wrapper_keyword(text, open, argument);
          if (!wrapper.empty()) {
            const size_t colon = wrapper.rfind(':');
            const drawing_call shows{wrapper.substr(0, colon), std::stoul(wrapper.substr(colon + 1)), false};
            // Without this check a wrapper that is met twice, or that calls itself, would be
            // queued again and the loop might not end.
            const bool known = std::any_of(drawing_calls.begin(), drawing_calls.end(), [&](const drawing_call& d) {
              return d.name == shows.name && d.position == shows.position;
            });
            if (!known) drawing_calls.push_back(shows);
            // A wrapper's parameter is no shown text itself, so nothing is recorded and the caller
            // does not go on to read a format.
            return false;
          }
          shown_argument a{where, drawing.name, argument, false, {}};
          // Prefixed and raw literals match the pattern but do not begin with a quote; they are
          // recorded with literal false and no text.
          if (std::regex_search(argument, literal_start) && argument.front() == '"') {
            a.literal = true;
            size_t at = 0;
            // Adjacent literals are one text.
            while (at < argument.size() && argument[at] == '"') {
              a.text += literal_bytes(argument, at);
              while (at < argument.size() && std::isspace(static_cast<unsigned char>(argument[at]))) ++at;
            }
          }
          shown.push_back(a);
          return a.literal;
        };
        const bool literal_format = add(arguments[first]);
        if (!drawing.printf_style || !literal_format) continue;
        // add() returned true, so the last element is the format just recorded. It is copied
        // because the add() calls below can reallocate `shown` while the regex iterator still
        // points into the string.
        const std::string format = shown.back().text;
        size_t next = first + 1;
        // Pairs conversions with the arguments after the format. In Text("%d of %s%%", n, name),
        // %d moves next from 1 to 2, %s adds argument 2, name, and %% uses up no argument.
        for (auto c = std::sregex_iterator(format.begin(), format.end(), conversion); c != std::sregex_iterator(); ++c) {
          const std::string kind = (*c)[5].str();
          if (kind == "%") continue;
          if (kind == "s" && next < arguments.size()) add(arguments[next]);
          ++next;
        }
      }
    }
  }
  return shown;
}

}  // namespace kd::test

namespace kd::test {
namespace {

// Returns -1 for a character that is no hex digit, which the escape loops use as their stop
// signal.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends the code points of UTF-8 `bytes` (a malformed sequence gives U+FFFD, which no face holds).
void decode_utf8(const std::string& bytes, std::vector<char32_t>& out) {
  for (size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // The lead byte's high bits give the sequence length. 0 marks a byte that cannot start a
    // sequence, such as a continuation byte; one byte is then skipped and decoding resumes at the
    // next.
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + static_cast<size_t>(length) > bytes.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. E2 82 AC goes 0x2, 0x82, 0x20AC.
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
    out.push_back(code);
    i += static_cast<size_t>(length);
  }
}

// Picks the shortest form that holds the code: U+00E9 is below 0x800 and becomes C3 A9.
void append_utf8(char32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The bytes of the literal whose opening quote is at `at`, escapes decoded; `at` ends past the closing
// quote. Raw literals are not decoded (the UI's code writes none).
std::string literal_bytes(const std::string& text, size_t& at) {
  std::string bytes;
  // A newline also ends the literal, so a stray quote cannot swallow the rest of the file.
  for (++at; at < text.size() && text[at] != '"' && text[at] != '\n'; ++at) {
    if (text[at] != '\\' || at + 1 >= text.size()) {
      bytes += text[at];
      continue;
    }
    const char kind = text[++at];
    if (kind == 'x') {
      int value = 0;
      while (at + 1 < text.size() && hex_value(text[at + 1]) >= 0) value = value * 16 + hex_value(text[++at]);
      bytes += static_cast<char>(value);
    } else if (kind == 'u' || kind == 'U') {
      char32_t code = 0;
      for (int digits = kind == 'u' ? 4 : 8; digits > 0 && at + 1 < text.size() && hex_value(text[at + 1]) >= 0; --digits)
        code = code * 16 + static_cast<char32_t>(hex_value(text[++at]));
      append_utf8(code, bytes);
    } else {
      bytes += kind == 'n' ? '\n' : kind == 't' ? '\t' : kind;
    }
  }
  // Without a closing quote this can leave `at` one past the size, so callers must test it with <
  // and not with !=.
  ++at;
  return bytes;
}

}  // namespace

std::vector<literal_character> non_ascii_literal_characters(const std::vector<std::string>& files) {
  std::vector<literal_character> found;
  auto known = [&](char32_t code) {
    return std::any_of(found.begin(), found.end(), [&](const literal_character& c) { return c.code == code; });
  };
  for (const std::string& file : files) {
    const std::string text = read_text(project_root() + "/" + file);
    // Comments are tested before quotes, so an apostrophe or quote in a comment opens nothing.
    // Literals are consumed whole, so a "//" inside one does not start a comment.
    for (size_t at = 0; at < text.size();) {
      if (text.compare(at, 2, "//") == 0) {
        at = text.find('\n', at);
      } else if (text.compare(at, 2, "/*") == 0) {
        at = text.find("*/", at);
        if (at != std::string::npos) at += 2;
      } else if (text[at] == '\'') {
        // A character literal, perhaps '"': skipped whole (a digit separator has no closing quote nearby).
        const size_t close = text.find('\'', at + 1);
        at = close != std::string::npos && close - at <= 4 ? close + 1 : at + 1;
      } else if (text[at] == '"') {
        const size_t start = at;
        std::vector<char32_t> codes;
        // The whole literal is turned into bytes before decoding, so a character spelled as
        // several \x escapes comes out as one: "\xC3\xA9" gives U+00E9. literal_bytes moves `at`,
        // hence the saved start for the line number.
        decode_utf8(literal_bytes(text, at), codes);
        for (const char32_t code : codes) {
          if (code < 0x80 || known(code)) continue;
          const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(start), '\n');
          found.push_back({code, file + ":" + std::to_string(line)});
        }
      } else {
        ++at;
      }
      if (at == std::string::npos) break;
    }
  }
  return found;
}

}  // namespace kd::test
