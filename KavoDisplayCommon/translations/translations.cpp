#include "KavoDisplayCommon/translations/translations.h"

#include <boost/locale/generator.hpp>
#include <boost/locale/localization_backend.hpp>
#include <boost/locale/message.hpp>

#include <exception>
#include <locale>

#include "core/log/logger.h"

namespace kd {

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
    std::locale::global(generator(locale_name));
  } catch (const std::exception& e) {
    // A broken catalogue ("Bad mo-file format") must not end the start: the texts stay English.
    kavo::core::log()->error("sapp_setup_translations: cannot load the {} catalogue of {} from {}: {}. Using English.",
                             domain, locale_name, messages_path, e.what());
  }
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
