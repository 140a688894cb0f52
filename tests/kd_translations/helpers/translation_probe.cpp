// A process of its own for the catalogue tests, started with the environment they choose (the locales a
// fresh system has). Arguments: the catalogue folder, then locale names to ask whether the system
// generated them, "--", then pairs of locale name and text. Prints one line per argument:
// "generated <name> yes|no", then "<name>\t<text>\t<translation>".
#include <locale.h>

#include <cstdio>
#include <cstring>
#include <locale>

#include "KavoDisplayCommon/translations/translations.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  int at = 2;
  for (; at < argc && std::strcmp(argv[at], "--") != 0; ++at) {
    const locale_t made = newlocale(LC_ALL_MASK, argv[at], nullptr);
    std::printf("generated %s %s\n", argv[at], made != nullptr ? "yes" : "no");
    if (made != nullptr) freelocale(made);
  }
  for (++at; at + 1 < argc; at += 2) {
    std::locale::global(std::locale::classic());
    kd::setup_translations(argv[1], argv[at], kd::translation_domain);
    std::printf("%s\t%s\t%s\n", argv[at], argv[at + 1], kd::locale_pgettext(nullptr, argv[at + 1]));
  }
  return 0;
}
