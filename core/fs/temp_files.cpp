/*
 * Draws random names in the system's temporary folder and can create the file as well. Creation
 * takes a fresh name for each try and lets open decide whether it is free.
 */
#include "core/fs/temp_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <boost/filesystem/operations.hpp>

#include "core/fs/path_parts.h"
#include "core/log/logger.h"

namespace kavo::fs {

// This overload raises when no usable temporary folder is found; create_temp_file catches that,
// temp_filename passes it on.
fbstring get_temp_dir() { return boost::filesystem::temp_directory_path().string(); }

}  // namespace kavo::fs

namespace kavo::core::utils {
namespace {
// unique_path turns each "%" into a random hex digit, sixteen in all.
constexpr const char* unique_name_model = "%%%%-%%%%-%%%%-%%%%";
constexpr int create_attempts = 16;
}  // namespace

fbstring temp_filename() {
  return fs::combine(fs::get_temp_dir(), boost::filesystem::unique_path(unique_name_model).string());
}

fbstring create_temp_file() {
  try {
    for (int attempt = 0; attempt < create_attempts; ++attempt) {
      const fbstring path = temp_filename();
      // O_EXCL checks and creates in one step, so an existing file is never opened.
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd >= 0) {
        ::close(fd);
        return path;
      }
      // Only a taken name is worth another draw; other errors end the attempts at once.
      if (errno != EEXIST) {
        log()->error("utils::create_temp_file: cannot create {}: {}", path, std::generic_category().message(errno));
        return {};
      }
    }
    log()->error("utils::create_temp_file: no free name after {} attempts", create_attempts);
  } catch (const std::exception& e) {
    log()->error("utils::create_temp_file: {}", e.what());
  }
  return {};
}

}  // namespace kavo::core::utils
