#pragma once
// The display application's texts: the English text is the catalogue key, and the catalogue of the
// language chosen at start (the `language` setting) gives the translation.
#include <array>
#include <utility>

#include "core/fbstring.h"

namespace kd {

// The languages the language menu offers: display name and locale name ("" is English, no catalogue).
inline constexpr std::array<std::pair<const char*, const char*>, 3> s_languages = {{
    {"English", ""},
    {"Polish", "pl_PL.UTF-8"},
    {"Chinese", "zh_hk.UTF-8"},
}};

// The gettext domain of the application's catalogues.
inline constexpr const char* translation_domain = "KavoDisplaytrans";

// Installs the catalogues of `domain` found under `messages_path` (<path>/<locale>/LC_MESSAGES/
// <domain>.mo) and makes the locale named `locale_name` the process's global locale, its texts in
// UTF-8 whatever encoding the name says and whichever locales the system has generated. An empty name
// keeps the global locale and every text stays English; a catalogue that cannot be read gives one
// error line naming its file, and English too.
void setup_translations(const kavo::fbstring& messages_path, const kavo::fbstring& locale_name,
                        const kavo::fbstring& domain);

// The locale whose catalogue a name selects: "<language>_<COUNTRY>" ("zh_hk.UTF-8" -> "zh_HK"), or
// "<language>" without a country; "" for an empty name.
kavo::fbstring catalogue_locale(const kavo::fbstring& locale_name);

// Where Boost.Locale looks for the catalogue of `domain` for `locale_name` under `messages_path`:
// <path>/<language>_<COUNTRY>/LC_MESSAGES/<domain>.mo ("zh_hk.UTF-8" -> zh_HK), <path>/<language>/...
// without a country; "" for an empty name.
kavo::fbstring catalogue_file(const kavo::fbstring& messages_path, const kavo::fbstring& locale_name,
                              const kavo::fbstring& domain);

// Marks a catalogue key kept in a table and translated where the table is read
// (locale_pgettext(nullptr, row.label)): returns `id` unchanged. The catalogue check reads the texts
// given to it, which it cannot see through the variable.
constexpr const char* catalogue_key(const char* id) { return id; }

// The translation of `id` in the catalogue of the global locale, or `id` itself when the locale has no
// catalogue or the catalogue no translation. `context` may be null.
const char* locale_pgettext(const char* context, const char* id);

}  // namespace kd
