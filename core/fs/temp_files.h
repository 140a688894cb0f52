#pragma once
#include "core/fbstring.h"

namespace kavo::fs {

// The system's folder for temporary files; raises boost::filesystem::filesystem_error when there is
// no usable one.
fbstring get_temp_dir();

}  // namespace kavo::fs

namespace kavo::core::utils {

// A fresh name "xxxx-xxxx-xxxx-xxxx" (random hex) in the temporary folder. It reserves nothing:
// another process may take the name first, so never open it for writing where that matters; use
// create_temp_file. Raises like get_temp_dir.
fbstring temp_filename();

// Creates a new, empty file (mode 0600) under a fresh name in the temporary folder, failing rather
// than opening a file that already exists, and returns its path; "" on failure (one log line).
fbstring create_temp_file();

}  // namespace kavo::core::utils
