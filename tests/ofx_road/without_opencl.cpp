// The plug-in's CPU road and lifecycle run here as on a machine without OpenCL: the ICD loader is given
// an empty vendor folder before anything in the process asks it for platforms. Any OpenCL render here
// would otherwise start the OpenCL runtime's own worker threads (PoCL's), which stay for the life of the
// process and would be counted against the plug-in's threads; the OpenCL path has tests of its own
// (tests/ofx_cl), outside the sanitizer stages.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

struct empty_opencl_vendors {
  empty_opencl_vendors() {
    std::error_code ignored;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path(ignored) / ("kavo-no-opencl-vendors-" + std::to_string(::getuid()));
    std::filesystem::create_directories(folder, ignored);
    setenv("OCL_ICD_VENDORS", folder.c_str(), 1);
  }
} s_empty_opencl_vendors;

}  // namespace
