/*
 * Finds the release of the highest version in an RSS text, in one pass of Expat over the whole
 * document. The parser's callbacks all work on one appcast_parse, which follows the depth of the
 * open elements, gathers the current item's texts and enclosure attributes, and judges the item at
 * its end tag. A refused item is logged and passed over, while a document type, an entity
 * declaration or an unknown encoding ends the parse. The result is taken only after the parse
 * succeeds, so a feed broken near its end gives an error even if good items came before.
 */
#include "platform/updater/appcast_reader.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "core/log/log_text.h"
#include "core/log/logger.h"
#include "platform/updater/version_order.h"

namespace kavo::platform::updater {
namespace {

// An element's or attribute's name without its namespace prefix.
std::string_view local_name(const XML_Char* name) {
  const std::string_view full(name);
  // The parser is created without namespace processing, so a prefix arrives as the document writes
  // it: "kd:version" gives "version", and a name without a colon comes back whole.
  const size_t colon = full.rfind(':');
  return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

// The result points into `text`, which must outlive it. For " 1.2\n" the first kept index is 1 and
// the last is 3, so three characters remain; a text of blanks alone gives an empty view, which
// finish_item treats like a missing one.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool has_control_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, the bytes of a non-ASCII UTF-8 character are negative and would count
    // as below 0x20 without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

// Looks at the characters alone: an empty text passes, and so does "1..2", whose form is left to
// parse_version.
bool is_digits_and_dots(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// What the log shows of a refused text: its start, on one line.
fbstring shown_start(std::string_view text) {
  constexpr size_t shown_bytes = 80;
  fbstring shown = core::log_text(text.substr(0, shown_bytes));
  if (text.size() > shown_bytes) shown += "... (" + std::to_string(text.size()) + " bytes)";
  return shown;
}

// Why a version as the feed writes it is refused; nullptr for one that is taken.
const char* version_refusal(std::string_view version) {
  if (version.empty()) return "no version";
  if (version.size() > appcast_version_limit) return "a version longer than 64 characters";
  if (!is_digits_and_dots(version)) return "a version of other characters than digits and dots";
  // finish_item dereferences the result of parse_version for a version that passed here, so this
  // test has to stay.
  if (!parse_version(version)) return "a version that is not dotted numbers";
  return nullptr;
}

// An empty link passes: an item without one can still be the newest.
const char* link_refusal(std::string_view link) {
  if (link.size() > appcast_link_limit) return "a link longer than 2048 characters";
  if (has_control_character(link)) return "a link that holds a control character";
  return nullptr;
}

// One item as it is read: the first direct child of each name and its first enclosure's attributes.
// A text past its bound is not kept beyond it: the item is refused anyway.
struct item_fields {
  // Element and enclosure values are kept apart because the children may come in either order;
  // finish_item chooses between them once the item is complete.
  fbstring version_element, link_element, enclosure_version, enclosure_url;
  // These record that a child was seen, not that it held text, so an empty first `version` still
  // shuts out a second one.
  bool has_version_element = false, has_link_element = false, has_enclosure = false;
  const char* refusal = nullptr;  // the first reason the item is refused
  fbstring refused_text;
};

// `other` is a direct child whose text counts toward the bound but is not kept; `none` means no
// direct child is open.
enum class field { none, version, link, other };

struct appcast_parse {
  XML_Parser parser = nullptr;
  int depth = 0;
  int item_depth = 0;  // the open item's depth; 0 outside an item
  field reading = field::none;
  size_t child_text_bytes = 0;  // of the direct child being read, its descendants' texts included
  item_fields item;
  std::optional<appcast_item> newest;
  // The parsed form of `newest`, set together with it, so that each later item can be compared
  // without parsing the text again.
  std::optional<version_parts> newest_version;
  size_t refused_items = 0;
  fbstring stopped_because;  // set when the document itself is refused

  void refuse_item(const char* why, std::string_view text) {
    if (item.refusal != nullptr) return;
    item.refusal = why;
    // Copied at once, as the views passed in can point into memory of the parser that does not
    // outlast the callback.
    item.refused_text = shown_start(text);
  }

  void stop(fbstring why) {
    // Expat may still deliver some callbacks after XML_StopParser, so the first reason is the one
    // kept.
    if (stopped_because.empty()) stopped_because = std::move(why);
    XML_StopParser(parser, XML_FALSE);
  }

  void start(const XML_Char* name, const XML_Char** attributes) {
    // The root element has depth 1. In rss > channel > item the item is at depth 3 and its direct
    // children are at 4.
    ++depth;
    const std::string_view local = local_name(name);
    if (item_depth == 0) {
      if (local == "item") {
        item_depth = depth;
        item = {};
      }
      return;
    }
    // Deeper elements leave `reading` and the byte count alone, so their text is charged to the
    // direct child around them. An `item` nested in an open item gets no fields of its own either.
    if (depth != item_depth + 1) return;
    child_text_bytes = 0;
    reading = field::other;
    if (local == "version") {
      // A repeated element stays field::other, so its text is bounded but not kept.
      if (!item.has_version_element) reading = field::version;
      item.has_version_element = true;
    } else if (std::strcmp(name, "link") == 0) {
      // The full name is compared here, so a prefixed link such as "atom:link" is passed over.
      if (!item.has_link_element) reading = field::link;
      item.has_link_element = true;
    } else if (local == "enclosure") {
      if (!item.has_enclosure) take_enclosure(attributes);
      item.has_enclosure = true;
    }
  }

  void take_enclosure(const XML_Char** attributes) {
    bool has_version = false, has_url = false;
    // Expat hands over names and values in turn, ended by a null name. Of "version" and
    // "kd:version" on one enclosure, the first in the list counts.
    for (const XML_Char** pair = attributes; pair[0] != nullptr; pair += 2) {
      const std::string_view local = local_name(pair[0]);
      const std::string_view value = pair[1];
      if (local == "version" && !has_version) {
        has_version = true;
        if (value.size() > appcast_text_limit) refuse_item("an enclosure version longer than 4 KiB", value);
        else item.enclosure_version = value;
      } else if (std::strcmp(pair[0], "url") == 0 && !has_url) {
        has_url = true;
        if (value.size() > appcast_text_limit) refuse_item("an enclosure url longer than 4 KiB", value);
        else item.enclosure_url = value;
      }
    }
  }

  void text(const XML_Char* data, int length) {
    if (item_depth == 0 || depth <= item_depth) return;
    const std::string_view piece(data, static_cast<size_t>(length));
    // Expat may deliver one text in several pieces, so the bound applies to their sum: after 4000
    // bytes a piece of 100 makes 4100, which is past 4096, and the item is refused.
    child_text_bytes += piece.size();
    if (child_text_bytes > appcast_text_limit) {
      refuse_item("a text longer than 4 KiB", piece);
      return;
    }
    // Text of nested elements was counted above but is not kept: a version written as 1.<b>2</b>3
    // is read as "1.3".
    if (depth != item_depth + 1) return;
    if (reading == field::version) item.version_element.append(piece);
    else if (reading == field::link) item.link_element.append(piece);
  }

  void end() {
    // Both tests need the depth of the element now closing, so the decrement comes last.
    if (item_depth != 0 && depth == item_depth + 1) reading = field::none;
    if (item_depth != 0 && depth == item_depth) {
      finish_item();
      item_depth = 0;
    }
    --depth;
  }

  void check_item_texts(std::string_view version, std::string_view link) {
    // The version is checked first, so it is the reason logged when the link is bad as well; a
    // refusal made while reading the item precedes both.
    if (const char* why = version_refusal(version)) refuse_item(why, version);
    if (const char* why = link_refusal(link)) refuse_item(why, link);
  }

  void finish_item() {
    const std::string_view element_version = trimmed(item.version_element);
    // A version element that is empty or blank falls back to the enclosure's attribute, just like
    // a missing one; the link below follows the same rule.
    const std::string_view version = element_version.empty() ? trimmed(item.enclosure_version) : element_version;
    const std::string_view element_link = trimmed(item.link_element);
    const std::string_view link = element_link.empty() ? trimmed(item.enclosure_url) : element_link;
    check_item_texts(version, link);
    if (item.refusal != nullptr) {
      ++refused_items;
      core::log()->warn("updater: an item of the feed is refused, it holds {}: \"{}\"",
                        item.refusal, item.refused_text);
      return;
    }
    const std::optional<version_parts> parts = parse_version(version);
    // Of two items with equal versions, the one earlier in the feed stays.
    if (newest_version && compare_versions(*parts, *newest_version) <= 0) return;
    // The views point into `item`, which the next item resets, so the texts are copied.
    newest = appcast_item{fbstring(version), fbstring(link)};
    newest_version = parts;
  }
};

struct parser_free {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

// Expat reads UTF-8, UTF-16, ISO-8859-1 and US-ASCII itself; a document declared in any other encoding
// comes here, and is refused rather than read as something it is not.
int refuse_unknown_encoding(void* data, const XML_Char* name, XML_Encoding*) {
  auto& state = *static_cast<appcast_parse*>(data);
  // Set directly, without stop(): the error status returned below already ends the parse.
  state.stopped_because = "the feed is encoded in \"" + core::log_text(name) +
                          "\", which is not read (UTF-8, UTF-16, ISO-8859-1 and US-ASCII are)";
  return XML_STATUS_ERROR;
}

void install_handlers(XML_Parser parser) {
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* name, const XML_Char** attributes) {
        static_cast<appcast_parse*>(data)->start(name, attributes);
      },
      [](void* data, const XML_Char*) { static_cast<appcast_parse*>(data)->end(); });
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
    static_cast<appcast_parse*>(data)->text(text, length);
  });
  // No feed needs a document type: its entities could make a small document expand without bound or
  // name outside files, so none is processed.
  XML_SetStartDoctypeDeclHandler(parser, [](void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<appcast_parse*>(data)->stop("the feed declares a document type (DTD), which is refused");
  });
  // An entity can be declared only within a document type, so the handler above normally gives its
  // reason first, and stop() keeps that one.
  XML_SetEntityDeclHandler(parser, [](void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                      const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<appcast_parse*>(data)->stop("the feed declares an entity, which is refused");
  });
  XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

}  // namespace

appcast_reading read_appcast(std::string_view document) {
  appcast_reading reading;
  // XML_Parse takes the length as an int; this bound makes the cast below lossless.
  if (document.size() > static_cast<size_t>(INT_MAX)) {
    reading.error = "the feed is too large";
    return reading;
  }
  // No encoding given: the document's own declaration (or its byte order mark) decides.
  const std::unique_ptr<XML_ParserStruct, parser_free> parser(XML_ParserCreate(nullptr));
  if (!parser) {
    reading.error = "no XML parser";
    return reading;
  }
  appcast_parse state;
  state.parser = parser.get();
  XML_SetUserData(parser.get(), &state);
  install_handlers(parser.get());
  // This handler is given its own data pointer and does not use the one from XML_SetUserData.
  XML_SetUnknownEncodingHandler(parser.get(), refuse_unknown_encoding, &state);
  // XML_TRUE marks this as the last piece, so a document that ends with elements still open is an
  // error.
  if (XML_Parse(parser.get(), document.data(), static_cast<int>(document.size()), XML_TRUE) == XML_STATUS_ERROR) {
    // A deliberate stop leaves Expat with only a general code for an aborted parse, so the
    // recorded reason goes first.
    reading.error = !state.stopped_because.empty()
                        ? state.stopped_because
                        : fbstring(XML_ErrorString(XML_GetErrorCode(parser.get()))) + " at line " +
                              std::to_string(XML_GetCurrentLineNumber(parser.get()));
    return reading;
  }
  if (!state.newest) {
    // Every finished item is refused, becomes the newest or loses to one, so zero refusals here
    // means that the feed held no items.
    reading.error = state.refused_items == 0
                        ? fbstring("no item of the feed names a version")
                        : "no item of the feed names a version that is taken (" + std::to_string(state.refused_items) +
                              " refused, the log says why)";
    return reading;
  }
  reading.newest = std::move(state.newest);
  return reading;
}

}  // namespace kavo::platform::updater
