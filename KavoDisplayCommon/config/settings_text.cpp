#include "KavoDisplayCommon/config/settings_text.h"

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <exception>
#include <locale>
#include <sstream>
#include <type_traits>

#include "KavoDisplayCommon/config/config_keys.h"
#include "KavoDisplayCommon/config/config_values.h"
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

void warn_invalid(const config_key& key, const kavo::fbstring& why) {
  kavo::core::log()->warn("Utils::read_ofx_config invalid value for {}: {}. Using default.", key.name, why);
}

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
          else warn_invalid(key, "'" + text + "' is not true, false, 1 or 0");
        } else if constexpr (std::is_same_v<field_type, float>) {
          if (const auto value = parse_float(text)) config.*member = *value;
          else warn_invalid(key, "'" + text + "' is not a finite 32-bit number");
        } else if (key.choices != nullptr) {
          if (const auto value = parse_choice(text, *key.choices)) config.*member = *value;
          else kavo::core::log()->warn("Utils::read_ofx_config unknown {} '{}'. Using default.", key.name, text);
        } else {
          if (const auto value = parse_int(text)) config.*member = *value;
          else warn_invalid(key, "'" + text + "' is not a 32-bit integer");
        }
      },
      key.field);
}

config_extras read_extras(const ptree& tree) {
  config_extras extras;
  for (const auto& [name, node] : tree) {
    if (is_known_key(name)) continue;
    if (node.empty()) {
      extras.keys.push_back({name, node.data()});
      continue;
    }
    config_section section{name, {}};
    for (const auto& [key, value] : node) section.entries.push_back({key, value.data()});
    extras.sections.push_back(std::move(section));
  }
  return extras;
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
  ptree tree;
  try {
    std::istringstream stream{std::string(body)};
    stream.imbue(std::locale::classic());
    boost::property_tree::ini_parser::read_ini(stream, tree);
  } catch (const boost::property_tree::ini_parser_error& e) {
    error = boost::property_tree::ini_parser_error(e.message(), path, e.line()).what();
    return false;
  } catch (const std::exception& e) {
    error = path + ": " + e.what();
    return false;
  }
  for (const config_key& key : config_keys()) {
    try {
      read_key(tree, key, config);
    } catch (const std::exception& e) {
      warn_invalid(key, e.what());
    }
  }
  config.unknown = read_extras(tree);
  return true;
}

kavo::fbstring format_settings_text(const OfxConfig& config) {
  ptree tree;
  for (const config_key& key : config_keys()) tree.push_back({key.name, ptree(format_key(config, key))});
  // Names the tree holds already are skipped: the INI writer refuses a file with a name twice.
  const auto is_free = [&](const kavo::fbstring& name) {
    return !name.empty() && !is_known_key(name) && tree.find(name) == tree.not_found();
  };
  for (const config_entry& entry : config.unknown.keys)
    if (is_free(entry.key)) tree.push_back({entry.key, ptree(entry.value)});
  for (const config_section& section : config.unknown.sections) {
    if (!is_free(section.name) || section.entries.empty()) continue;
    ptree& node = tree.push_back({section.name, ptree()})->second;
    for (const config_entry& entry : section.entries)
      if (!entry.key.empty() && node.find(entry.key) == node.not_found()) node.push_back({entry.key, ptree(entry.value)});
  }
  std::ostringstream stream;
  stream.imbue(std::locale::classic());
  boost::property_tree::ini_parser::write_ini(stream, tree);
  return stream.str();
}

}  // namespace kd::config
