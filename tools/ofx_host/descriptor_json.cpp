// The JSON dump of every descriptor the plug-in filled.
#include <charconv>
#include <cstdio>
#include <string>

#include "tools/ofx_host/ofx_host.h"

namespace kavo::ofx_host {
namespace {

// Appends `text` as a JSON string literal. Bytes from 0x20 up pass unchanged, so UTF-8 sequences
// stay whole.
void quoted(std::string& out, const std::string& text) {
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        // Where char is signed, a byte such as 0xC3 is negative; without the cast it would count
        // as a control character.
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// The value overloads give each property type its JSON form; the visitor in properties picks one
// by element type.
void value(std::string& out, int v) { out += std::to_string(v); }
void value(std::string& out, double v) {
  char text[32];
  // to_chars writes the shortest text that reads back as the same double, whatever the locale. It
  // adds no terminator, hence the append up to `end`.
  const auto end = std::to_chars(text, text + sizeof(text), v).ptr;
  out.append(text, end);
}
void value(std::string& out, const std::string& v) { quoted(out, v); }
// Addresses differ from run to run: only whether one was set is recorded.
void value(std::string& out, void* v) { out += v != nullptr ? "\"<pointer>\"" : "null"; }

// `indent` is that of the line holding the opening brace: entries go two spaces deeper and the
// closing brace returns to it.
void properties(std::string& out, const property_set& props, const std::string& indent) {
  out += "{";
  bool first = true;
  for (const auto& [name, values] : props.snapshot()) {
    out += first ? "\n" : ",\n";
    first = false;
    out += indent + "  ";
    quoted(out, name);
    out += ": [";
    // Each property holds a list of one type. A single value is still written as an array, and an
    // empty list gives [].
    std::visit(
        [&out](const auto& list) {
          for (size_t i = 0; i < list.size(); ++i) {
            if (i != 0) out += ", ";
            value(out, list[i]);
          }
        },
        values);
    out += "]";
  }
  // `first` is still true only when there were no properties, which gives {} on one line.
  out += first ? "}" : "\n" + indent + "}";
}

// The indents are fixed for an element of the top-level contexts array. Clips and parameters keep
// the order of their lists.
void context(std::string& out, const std::string& name, const host_effect& effect) {
  out += "    {\n      \"context\": ";
  quoted(out, name);
  out += ",\n      \"clips\": [";
  for (size_t i = 0; i < effect.clips.size(); ++i) {
    out += i == 0 ? "\n" : ",\n";
    out += "        {\"name\": ";
    quoted(out, effect.clips[i]->name);
    out += ", \"properties\": ";
    properties(out, effect.clips[i]->props, "        ");
    out += "}";
  }
  out += effect.clips.empty() ? "]" : "\n      ]";
  out += ",\n      \"params\": [";
  const auto& params = effect.params.params;
  for (size_t i = 0; i < params.size(); ++i) {
    out += i == 0 ? "\n" : ",\n";
    out += "        {\"name\": ";
    quoted(out, params[i]->name);
    out += ", \"properties\": ";
    properties(out, params[i]->props, "        ");
    out += "}";
  }
  out += params.empty() ? "]" : "\n      ]";
  out += "\n    }";
}

}  // namespace

// Also works with nothing loaded: a null plugin_ gives an empty version array and a missing
// descriptor gives null. Version 2.1 is written as [2, 1].
std::string host::descriptors_json() const {
  std::string out = "{\n  \"identifier\": ";
  quoted(out, identifier_);
  out += ",\n  \"version\": [";
  out += plugin_ != nullptr
             ? std::to_string(plugin_->pluginVersionMajor) + ", " + std::to_string(plugin_->pluginVersionMinor)
             : "";
  out += "],\n  \"plugin\": ";
  if (descriptor_)
    properties(out, descriptor_->props, "  ");
  else
    out += "null";
  out += ",\n  \"contexts\": [";
  for (size_t i = 0; i < contexts_.size(); ++i) {
    out += i == 0 ? "\n" : ",\n";
    context(out, contexts_[i].first, *contexts_[i].second);
  }
  out += contexts_.empty() ? "]" : "\n  ]";
  out += "\n}\n";
  return out;
}

}  // namespace kavo::ofx_host
