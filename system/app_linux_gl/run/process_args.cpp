#include "system/app_linux_gl/run/process_args.h"

#include <fstream>
#include <iterator>

namespace kavo::shell {

fbvector<fbstring> read_process_args(const fbstring& cmdline_path) {
  // Read as a stream: /proc files report a size of 0.
  std::ifstream in(cmdline_path, std::ios::binary);
  const fbstring bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fbvector<fbstring> args;
  fbstring current;
  for (const char byte : bytes) {
    if (byte == '\0') {
      args.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(byte);
    }
  }
  if (!current.empty()) args.push_back(std::move(current));  // a list whose last NUL is missing
  return args;
}

}  // namespace kavo::shell
