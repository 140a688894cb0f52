/*
 * Hands out references to function-local static empties, so they stay valid after each call
 * returns.
 */
#include "OFX/src/server_stub.h"

const kavo::network::image_header& server_stub::get_cache_header() {
  static const kavo::network::image_header default_header;
  return default_header;
}

const kavo::fbvector<uint8_t>& server_stub::get_cache_data() {
  static const kavo::fbvector<uint8_t> empty;
  return empty;
}
