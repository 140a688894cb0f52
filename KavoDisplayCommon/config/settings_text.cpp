#include "KavoDisplayCommon/config/settings_text.h"

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <exception>
#include <locale>
#include <sstream>
#include <string_view>
#include <type_traits>

#include "KavoDisplayCommon/config/config_keys.h"
#include "KavoDisplayCommon/config/config_values.h"
#include "core/log/log_text.h"
#include "core/log/logger.h"

namespace kd::config {
namespace {

using boost::property_tree::ptree;

constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

const ptree* find_child(const ptree& tree, const char* name) {
  if (name == nullptr) return nullptr;
  const auto found = tree.find(name);
  return found == tree.not_found() ? nullptr : &found->second;
}

void warn_invalid(const config_key& key, const kavo::fbstring& why) { warn_invalid_value(key.name, why); }

void read_key(const ptree& tree, const config_key& key, OfxConfig& config) {
  const ptree* node = find_child(tree, key.name);
  if (node == nullptr) node = find_child(tree, key.legacy_name);
  if (node == nullptr) return;
  const kavo::fbstring& text = node->data();
  std::visit(
      [&](auto member) {
        using field_type = std::remove_cvref_t<decltype(config.*member)>;
        if constexpr (std::is_same_v<field_type, kavo::fbstring>) {
          config.*member = text;
        } else if constexpr (std::is_same_v<field_type, bool>) {
          if (const auto value = parse_bool(text)) config.*member = *value;
          else warn_invalid(key, "'" + kavo::core::log_text(text) + "' is not true, false, 1 or 0");
        } else if constexpr (std::is_same_v<field_type, float>) {
          if (const auto value = parse_float(text)) config.*member = *value;
          else warn_invalid(key, "'" + kavo::core::log_text(text) + "' is not a finite 32-bit number");
        } else if (key.choices != nullptr) {
          if (const auto value = parse_choice(text, *key.choices)) config.*member = *value;
          else kavo::core::log()->warn("Utils::read_ofx_config unknown {} '{}'. Using default.", key.name,
                                       kavo::core::log_text(text));
        } else {
          if (const auto value = parse_int(text)) config.*member = *value;
          else warn_invalid(key, "'" + kavo::core::log_text(text) + "' is not a 32-bit integer");
        }
      },
      key.field);
}

config_extras read_extras(const ptree& top_keys, const ptree& sections) {
  config_extras extras;
  for (const auto& [name, node] : top_keys)
    if (!is_known_key(name)) extras.keys.push_back({name, node.data()});
  // A section is never one of the record's keys, whatever its name.
  for (const auto& [name, node] : sections) {
    config_section section{name, {}};
    for (const auto& [key, value] : node) section.entries.push_back({key, value.data()});
    extras.sections.push_back(std::move(section));
  }
  return extras;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Boost's INI reader keeps top-level keys and sections in one tree and refuses a section named like a
// key above it. In config.ini they are two name spaces (a hand-made [gain] is not the key gain), so the
// keys above the first section and the sections are read apart, each part by that reader. The sections'
// part keeps its line numbers for the reader's messages.
void read_ini_parts(std::string_view body, ptree& top_keys, ptree& sections) {
  size_t split = body.size();
  size_t lines_above = 0;
  for (size_t at = 0; at < body.size(); ++lines_above) {
    const size_t end = std::min(body.find('\n', at), body.size());
    if (trimmed(body.substr(at, end - at)).starts_with('[')) {
      split = at;
      break;
    }
    at = end + 1;
  }
  std::istringstream top{std::string(body.substr(0, split))};
  top.imbue(std::locale::classic());
  boost::property_tree::ini_parser::read_ini(top, top_keys);
  if (split == body.size()) return;
  std::istringstream rest{std::string(lines_above, '\n') + std::string(body.substr(split))};
  rest.imbue(std::locale::classic());
  boost::property_tree::ini_parser::read_ini(rest, sections);
}

bool has_line_break(std::string_view text) { return text.find_first_of(std::string_view("\n\r\0", 3)) != text.npos; }

// Why a name or value would not read back as itself (nullptr when it would): the reader splits lines at
// line breaks, trims blanks, takes a line that starts with ';' or '#' as a comment and one that starts
// with '[' as a section, and ends a key at its first '=' and a section name at its first ']'. A NUL
// makes the whole file unreadable.
//
// A value is read as the rest of its line, trimmed: a carriage return inside it stays (the reader splits
// lines at '\n' only, and takes "\r\n" ends by the trim), while a blank at either end would be lost.
const char* unwritable_value(std::string_view value) {
  if (value.find_first_of(std::string_view("\n\0", 2)) != value.npos) return "its value holds a line break or a NUL";
  if (trimmed(value) != value) return "its value begins or ends with a blank, which would not read back";
  return nullptr;
}

const char* unwritable_key(std::string_view key) {
  if (key.empty()) return "its name is empty";
  if (has_line_break(key)) return "its name holds a line break or a NUL";
  if (trimmed(key) != key) return "its name begins or ends with a blank";
  if (key.find('=') != key.npos) return "its name holds '='";
  if (key.front() == '[' || key.front() == ';' || key.front() == '#') return "its name begins with '[', ';' or '#'";
  return nullptr;
}

const char* unwritable_section(std::string_view name) {
  if (has_line_break(name)) return "its name holds a line break or a NUL";
  if (trimmed(name) != name) return "its name begins or ends with a blank";
  if (name.find(']') != name.npos) return "its name holds ']'";
  return nullptr;
}

void log_left_out(const kavo::fbstring& what, const char* why) {
  kavo::core::log()->warn("Utils::save_ofx_config_in left out {}: {}", kavo::core::log_text(what), why);
}

// True when the entry can be written; otherwise logs why it is left out.
bool writable_entry(const kavo::fbstring& what, std::string_view key, std::string_view value, bool known) {
  const char* why = known ? nullptr : unwritable_key(key);
  if (why == nullptr) why = unwritable_value(value);
  if (why != nullptr) log_left_out(what, why);
  return why == nullptr;
}

kavo::fbstring format_key(const OfxConfig& config, const config_key& key) {
  static const OfxConfig defaults;
  return std::visit(
      [&](auto member) -> kavo::fbstring {
        using field_type = std::remove_cvref_t<decltype(config.*member)>;
        if constexpr (std::is_same_v<field_type, kavo::fbstring>) {
          return config.*member;
        } else if constexpr (std::is_same_v<field_type, int32_t>) {
          if (key.choices != nullptr) return format_choice(config.*member, defaults.*member, *key.choices);
          return format_value(config.*member);
        } else {
          return format_value(config.*member);
        }
      },
      key.field);
}

}  // namespace

void warn_invalid_value(const char* key, const kavo::fbstring& why) {
  kavo::core::log()->warn("Utils::read_ofx_config invalid value for {}: {}. Using default.", key, why);
}

bool parse_settings_text(const kavo::fbstring& text, const kavo::fbstring& path, OfxConfig& config,
                         kavo::fbstring& error) {
  config = OfxConfig{};
  std::string_view body = text;
  if (body.starts_with(utf8_bom)) body.remove_prefix(utf8_bom.size());
  // A NUL would end a value early wherever it is handed on as a C string (the stream id, the language).
  if (body.find('\0') != std::string_view::npos) {
    error = path + ": NUL bytes, not a text file";
    return false;
  }
  ptree top_keys;
  ptree sections;
  try {
    read_ini_parts(body, top_keys, sections);
  } catch (const boost::property_tree::ini_parser_error& e) {
    error = boost::property_tree::ini_parser_error(e.message(), path, e.line()).what();
    return false;
  } catch (const std::exception& e) {
    error = path + ": " + e.what();
    return false;
  }
  for (const config_key& key : config_keys()) {
    try {
      read_key(top_keys, key, config);
    } catch (const std::exception& e) {
      warn_invalid(key, e.what());
    }
  }
  config.unknown = read_extras(top_keys, sections);
  return true;
}

kavo::fbstring format_settings_text(const OfxConfig& config) {
  ptree top_keys;
  for (const config_key& key : config_keys()) {
    kavo::fbstring value = format_key(config, key);
    if (writable_entry(key.name, key.name, value, true)) top_keys.push_back({key.name, ptree(std::move(value))});
  }
  // Names held already are skipped: the INI writer refuses a file with a name twice.
  const auto is_free = [&](const kavo::fbstring& name) {
    return !is_known_key(name) && top_keys.find(name) == top_keys.not_found();
  };
  for (const config_entry& entry : config.unknown.keys)
    if (is_free(entry.key) && writable_entry("the kept key '" + entry.key + "'", entry.key, entry.value, false))
      top_keys.push_back({entry.key, ptree(entry.value)});
  ptree sections;
  for (const config_section& section : config.unknown.sections) {
    if (section.entries.empty() || sections.find(section.name) != sections.not_found()) continue;
    const kavo::fbstring what = "the kept section [" + section.name + "]";
    if (const char* why = unwritable_section(section.name)) {
      log_left_out(what, why);
      continue;
    }
    ptree node;
    for (const config_entry& entry : section.entries)
      if (node.find(entry.key) == node.not_found() &&
          writable_entry("the key '" + entry.key + "' of " + what, entry.key, entry.value, false))
        node.push_back({entry.key, ptree(entry.value)});
    if (!node.empty()) sections.push_back({section.name, std::move(node)});
  }
  // The two name spaces are written apart too: the keys, then the sections.
  std::ostringstream stream;
  stream.imbue(std::locale::classic());
  boost::property_tree::ini_parser::write_ini(stream, top_keys);
  boost::property_tree::ini_parser::write_ini(stream, sections);
  return stream.str();
}

}  // namespace kd::config
