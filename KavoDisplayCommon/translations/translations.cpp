#include "KavoDisplayCommon/translations/translations.h"

#include <boost/locale/generator.hpp>
#include <boost/locale/localization_backend.hpp>
#include <boost/locale/message.hpp>

#include <cctype>
#include <exception>
#include <string>
#include <string_view>
#include <locale>

#include "core/log/logger.h"

namespace kd {

namespace {

// The UI draws UTF-8 only and the catalogues are UTF-8, so the locale's messages are UTF-8 whatever
// encoding the name gives or leaves out ("pl_PL" would otherwise ask for ASCII, which cannot hold the
// translations). The system need not have generated the locale: only its messages are used.
std::string utf8_locale_name(std::string_view name) {
  const size_t variant = name.find('@');
  std::string utf8(name.substr(0, name.find_first_of(".@")));
  utf8 += ".UTF-8";
  if (variant != std::string_view::npos) utf8 += name.substr(variant);
  return utf8;
}

}  // namespace

void setup_translations(const kavo::fbstring& messages_path, const kavo::fbstring& locale_name,
                        const kavo::fbstring& domain) {
  if (locale_name.empty()) return;
  try {
    boost::locale::localization_backend_manager backends = boost::locale::localization_backend_manager::global();
    backends.select("posix");
    boost::locale::localization_backend_manager::global(backends);
    boost::locale::generator generator;
    generator.add_messages_path(messages_path);
    generator.add_messages_domain(domain);
    std::locale::global(generator(utf8_locale_name(locale_name)));
  } catch (const std::exception& e) {
    // A broken catalogue ("Bad mo-file format") must not end the start: the texts stay English.
    kavo::core::log()->error("sapp_setup_translations: cannot load the {} catalogue of {} from {}: {}. Using English.",
                             domain, locale_name, catalogue_file(messages_path, locale_name, domain), e.what());
  }
}

kavo::fbstring catalogue_locale(const kavo::fbstring& locale_name) {
  // The name's language and country, without encoding or variant: "zh_hk.UTF-8@x" -> "zh", "hk".
  const std::string_view name(locale_name);
  const std::string_view base = name.substr(0, name.find_first_of(".@"));
  const size_t underscore = base.find('_');
  std::string folder;
  for (const char c : base.substr(0, underscore)) folder += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (folder.empty()) return {};
  if (underscore != std::string_view::npos) {
    folder += '_';
    for (const char c : base.substr(underscore + 1)) folder += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return folder;
}

kavo::fbstring catalogue_file(const kavo::fbstring& messages_path, const kavo::fbstring& locale_name,
                              const kavo::fbstring& domain) {
  const kavo::fbstring folder = catalogue_locale(locale_name);
  if (folder.empty()) return {};
  kavo::fbstring path = messages_path;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + folder + "/LC_MESSAGES/" + domain + ".mo";
}

const char* locale_pgettext(const char* context, const char* id) {
  if (id == nullptr) return "";
  const std::locale global;
  using messages = boost::locale::message_format<char>;
  if (!std::has_facet<messages>(global)) return id;
  const char* translated = std::use_facet<messages>(global).get(0, context, id);
  return translated != nullptr ? translated : id;
}

}  // namespace kd
