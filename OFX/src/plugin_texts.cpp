/*
 * Builds the two texts that carry the maker's domain, with a default when the build defines none.
 */
#include "OFX/src/plugin_texts.h"

#ifndef KAVO_MAKER_DOMAIN
#define KAVO_MAKER_DOMAIN "quorvel.com"
#endif

std::string product_label() { return std::string("KavoDisplay Connect 2.0.35 (") + KAVO_MAKER_DOMAIN + ")"; }

std::string product_description() { return std::string("KavoDisplay Connect OFX plugin by ") + KAVO_MAKER_DOMAIN; }
