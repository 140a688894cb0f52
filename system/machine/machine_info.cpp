/*
 * Gathers descriptive texts from the processor and memory queries, uname, the os-release files and
 * the DMI entries under /sys. Reading and parsing are kept apart: the readers hand plain text to
 * parsers that touch nothing but their arguments. A file that cannot be opened becomes an empty
 * text and passes through the parsers as one, so the other fields are still filled. No state is
 * kept between calls.
 */
#include "system/machine/machine_info.h"

#include <sys/utsname.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/machine/cpu_info.h"
#include "core/machine/mem_info.h"
#include "core/strings/human_size.h"
#include "core/strings/string_utils.h"

namespace kavo::system {
namespace {

using kavo::core::string_utils::trim;

fbstring read_text_file(const char* path) {
  std::ifstream in(path);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values, which a plain char above 127 can be, hence the
    // casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// An os-release value: unquoted, with the shell escapes the format allows.
fbstring os_release_value(std::string_view raw) {
  raw = trim(raw);
  // Quotes go only as a matching pair. The length test keeps a lone quote character from counting
  // as both ends.
  if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front()) {
    raw = raw.substr(1, raw.size() - 2);
  }
  fbstring value;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
    value += raw[i];
  }
  return value;
}

fbstring dmi_field(const char* name) {
  const fbstring path = fbstring("/sys/class/dmi/id/") + name;
  // The text read is a temporary that lives to the end of this expression, so the trimmed result
  // is copied before it goes.
  return fbstring(trim(read_text_file(path.c_str())));
}

}  // namespace

fbstring parse_brand_name(std::string_view brand) {
  fbstring result;
  size_t at = 0;
  // The bound includes the end of the text, where the piece is empty and skipped; the next step
  // then moves past it and ends the loop. "Foo(TM) 7 Bar" splits into Foo, TM, an empty piece, 7
  // and Bar, and gives "Foo Bar".
  while (at <= brand.size()) {
    size_t end = at;
    while (end < brand.size() && std::isalnum(static_cast<unsigned char>(brand[end]))) ++end;
    const std::string_view piece = brand.substr(at, end - at);
    // Compared exactly, so "cpu" in lower case would be kept as an ordinary piece.
    if (piece == "CPU") break;
    const bool skip = piece.empty() || equals_ignoring_case(piece, "r") || equals_ignoring_case(piece, "tm") ||
                      std::isdigit(static_cast<unsigned char>(piece.front()));
    if (!skip) {
      if (!result.empty()) result += ' ';
      result += piece;
    }
    at = end + 1;
  }
  return result;
}

fbstring os_name_from_os_release(std::string_view os_release) {
  fbstring name;
  fbstring version;
  std::string_view rest = os_release;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = trim(rest.substr(0, end));
    // A last line without a newline leaves `end` at npos: substr took all that was left, and the
    // rest becomes empty to end the loop.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const size_t equals = line.find('=');
    if (line.empty() || line.front() == '#' || equals == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, equals);
    if (key == "PRETTY_NAME") {
      fbstring pretty = os_release_value(line.substr(equals + 1));
      // An empty PRETTY_NAME does not end the search, so NAME and VERSION_ID can still answer. The
      // order of the lines does not matter.
      if (!pretty.empty()) return pretty;
    } else if (key == "NAME") {
      name = os_release_value(line.substr(equals + 1));
    } else if (key == "VERSION_ID") {
      version = os_release_value(line.substr(equals + 1));
    }
  }
  if (!name.empty() && !version.empty()) return name + " " + version;
  return name;
}

fbstring model_from_dmi(std::string_view vendor, std::string_view product) {
  vendor = trim(vendor);
  product = trim(product);
  if (product.empty()) return fbstring(vendor);
  // Vendor "Acme" with product "Acme Book" gives "Acme Book", and with product "Book" the same
  // text. The prefix test is case-sensitive.
  if (vendor.empty() || product.substr(0, vendor.size()) == vendor) return fbstring(product);
  return fbstring(vendor) + " " + fbstring(product);
}

fbstring os_version_info() {
  fbstring os = os_name_from_os_release(read_text_file("/etc/os-release"));
  // Tests the parsed name rather than the file, so a first file that names no system also leads to
  // the second.
  if (os.empty()) os = os_name_from_os_release(read_text_file("/usr/lib/os-release"));
  utsname names{};
  const fbstring kernel = uname(&names) == 0 ? fbstring(names.release) : fbstring();
  if (os.empty()) return kernel.empty() ? fbstring() : "Linux, kernel " + kernel;
  return kernel.empty() ? os : os + ", kernel " + kernel;
}

void system_information_cpu_linux(char* buffer, size_t size) {
  char model[kavo::core::cpu_model_bytes] = {};
  kavo::core::system_info::get_cpu_info(nullptr, nullptr, model, nullptr, nullptr);
  const fbstring brand = parse_brand_name(model);
  // Passing the name through "%s" keeps a percent sign in it from being read as a format; a longer
  // name is cut to size - 1 characters.
  std::snprintf(buffer, size, "%s", brand.c_str());
}

void system_information_mem_linux(char* buffer, size_t size) {
  kavo::core::mem_info facts;
  kavo::core::system_info::get_mem_info(facts);
  std::snprintf(buffer, size, "%s", facts.total_physical != 0 ? kavo::core::utils::human_size(facts.total_physical) : "");
}

machine_information get_machine_information() {
  machine_information info;
  char text[256] = {};
  // Both calls share `text`, so each result is copied into its field before the next call
  // overwrites it.
  system_information_cpu_linux(text, sizeof text);
  info.cpu = text;
  system_information_mem_linux(text, sizeof text);
  info.memory = text;
  const fbstring release = read_text_file("/etc/os-release");
  info.os = os_name_from_os_release(release.empty() ? read_text_file("/usr/lib/os-release") : release);
  utsname names{};
  if (uname(&names) == 0) {
    info.kernel = names.release;
    info.architecture = names.machine;
  }
  info.model = model_from_dmi(dmi_field("sys_vendor"), dmi_field("product_name"));
  return info;
}

}  // namespace kavo::system
