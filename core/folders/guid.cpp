#include "core/folders/guid.h"

#include <exception>
#include <mutex>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "core/log/logger.h"

namespace kavo::core::utils {

fbstring new_guid() {
  // One generator for the process; it is not safe for concurrent use, so calls take turns.
  static std::mutex generator_lock;
  std::lock_guard lock(generator_lock);
  try {
    static boost::uuids::random_generator generator;
    return boost::uuids::to_string(generator());
  } catch (const std::exception& e) {
    log()->error("utils::new_guid: no random source: {}", e.what());
    return {};
  }
}

}  // namespace kavo::core::utils
