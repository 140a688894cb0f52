#include "platform/updater/appcast_reader.h"

#include <expat.h>

#include <climits>
#include <cstring>
#include <memory>

#include "platform/updater/version_order.h"

namespace kavo::platform::updater {
namespace {

// An element's or attribute's name without its namespace prefix.
std::string_view local_name(const XML_Char* name) {
  const std::string_view full(name);
  const size_t colon = full.rfind(':');
  return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// One item as it is read: the texts of its direct children and its enclosure's attributes.
struct item_fields {
  fbstring version_element, link_element, enclosure_version, enclosure_url;
};

enum class field { none, version, link };

struct appcast_parse {
  int depth = 0;
  int item_depth = 0;  // the open item's depth; 0 outside an item
  field reading = field::none;
  item_fields item;
  std::optional<appcast_item> newest;
  std::optional<version_parts> newest_version;

  void start(const XML_Char* name, const XML_Char** attributes) {
    ++depth;
    const std::string_view local = local_name(name);
    if (item_depth == 0) {
      if (local == "item") {
        item_depth = depth;
        item = {};
      }
      return;
    }
    if (depth != item_depth + 1) return;
    if (local == "version") reading = field::version;
    else if (std::strcmp(name, "link") == 0) reading = field::link;
    else if (local == "enclosure") take_enclosure(attributes);
  }

  void take_enclosure(const XML_Char** attributes) {
    for (const XML_Char** pair = attributes; pair[0] != nullptr; pair += 2) {
      const std::string_view local = local_name(pair[0]);
      if (local == "version") item.enclosure_version = pair[1];
      else if (std::strcmp(pair[0], "url") == 0) item.enclosure_url = pair[1];
    }
  }

  void text(const XML_Char* data, int length) {
    if (reading == field::version) item.version_element.append(data, static_cast<size_t>(length));
    else if (reading == field::link) item.link_element.append(data, static_cast<size_t>(length));
  }

  void end() {
    if (item_depth != 0 && depth == item_depth + 1) reading = field::none;
    if (item_depth != 0 && depth == item_depth) {
      finish_item();
      item_depth = 0;
    }
    --depth;
  }

  void finish_item() {
    const std::string_view element_version = trimmed(item.version_element);
    const std::string_view version = element_version.empty() ? trimmed(item.enclosure_version) : element_version;
    const std::optional<version_parts> parts = parse_version(version);
    if (!parts) return;
    if (newest_version && compare_versions(*parts, *newest_version) <= 0) return;
    const std::string_view link = trimmed(item.link_element);
    newest = appcast_item{fbstring(version), fbstring(link.empty() ? trimmed(item.enclosure_url) : link)};
    newest_version = parts;
  }
};

struct parser_free {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

}  // namespace

appcast_reading read_appcast(std::string_view document) {
  appcast_reading reading;
  if (document.size() > static_cast<size_t>(INT_MAX)) {
    reading.error = "the feed is too large";
    return reading;
  }
  const std::unique_ptr<XML_ParserStruct, parser_free> parser(XML_ParserCreate("UTF-8"));
  if (!parser) {
    reading.error = "no XML parser";
    return reading;
  }
  appcast_parse state;
  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(
      parser.get(),
      [](void* data, const XML_Char* name, const XML_Char** attributes) {
        static_cast<appcast_parse*>(data)->start(name, attributes);
      },
      [](void* data, const XML_Char*) { static_cast<appcast_parse*>(data)->end(); });
  XML_SetCharacterDataHandler(parser.get(), [](void* data, const XML_Char* text, int length) {
    static_cast<appcast_parse*>(data)->text(text, length);
  });
  if (XML_Parse(parser.get(), document.data(), static_cast<int>(document.size()), XML_TRUE) == XML_STATUS_ERROR) {
    reading.error = fbstring(XML_ErrorString(XML_GetErrorCode(parser.get()))) + " at line " +
                    std::to_string(XML_GetCurrentLineNumber(parser.get()));
    return reading;
  }
  if (!state.newest) {
    reading.error = "no item of the feed names a version";
    return reading;
  }
  reading.newest = std::move(state.newest);
  return reading;
}

}  // namespace kavo::platform::updater
