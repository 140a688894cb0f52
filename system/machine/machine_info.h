#pragma once
// Texts that describe the machine for logs and the About panel: processor, memory, operating system and
// the machine's model. Each answers with an empty text where the system does not tell; none logs.
#include <cstddef>
#include <string_view>

#include "core/fbstring.h"

namespace kavo::system {

struct machine_information {
  fbstring cpu;           // brand name, "Intel Core i7"
  fbstring memory;        // installed memory, human_size
  fbstring os;            // "Debian GNU/Linux 12 (bookworm)"
  fbstring kernel;        // uname release, "6.1.0-18-amd64"
  fbstring architecture;  // uname machine, "x86_64"
  fbstring model;         // DMI vendor and product, "LENOVO ThinkPad X1"
};

machine_information get_machine_information();

// The processor's brand name and the memory size, copied into `buffer` with snprintf.
void system_information_cpu_linux(char* buffer, size_t size);
void system_information_mem_linux(char* buffer, size_t size);

// "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64"; "" without /etc/os-release and uname.
fbstring os_version_info();

// Pure parts, kept apart so their rules can be checked on any text.

// Splits at every non-alphanumeric character and keeps the pieces up to "CPU", dropping empty ones,
// "r" and "tm" in any case, and those that start with a digit: Intel(R) Core(TM) i7-8700B CPU @ 3.20GHz
// gives Intel Core i7.
fbstring parse_brand_name(std::string_view brand);
// PRETTY_NAME of an os-release text, else NAME and VERSION_ID; quotes and escapes removed.
fbstring os_name_from_os_release(std::string_view os_release);
// The DMI vendor and product name, the vendor left out when the product already names it.
fbstring model_from_dmi(std::string_view vendor, std::string_view product);

}  // namespace kavo::system
