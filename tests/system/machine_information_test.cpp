// Machine texts: the brand-name rule, os-release and DMI parsing, and what this machine tells.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "system/backends/gl_device_info.h"
#include "system/machine/machine_info.h"
#include "system/machine/sleep_prevention.h"
#include "tests/support/log_capture.h"

namespace {
using namespace kavo::system;

// A file that cannot be opened gives an empty string, which the callers take as "this machine does
// not tell". Only newlines and blanks at the end are cut; leading ones stay.
std::string read_trimmed(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::string value = text.str();
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
  return value;
}

TEST(machine_information, brand_names_keep_the_model_words) {
  struct row {
    const char* brand;
    const char* name;
  };
  // In these rows a hyphen parts words and a word that starts with a digit is dropped: "i7-8700B"
  // leaves "i7", "W-3245" leaves "W", and "16-Core" leaves "Core", while "M1" stays because its
  // digit comes second. "CPU" is dropped too, so a brand of that word alone gives an empty name.
  const row rows[] = {
      {"Intel(R) Core(TM) i7-8700B CPU @ 3.20GHz", "Intel Core i7"},
      {"Intel(R) Xeon(R) W-3245 CPU @ 3.20GHz", "Intel Xeon W"},
      {"Apple M1 Max", "Apple M1 Max"},
      {"AMD Ryzen 9 5950X 16-Core Processor", "AMD Ryzen Core Processor"},
      {"", ""},
      {"CPU", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.brand);
    EXPECT_EQ(parse_brand_name(r.brand), r.name);
  }
}

TEST(machine_information, os_release_gives_the_pretty_name_or_name_and_version) {
  struct row {
    const char* text;
    const char* name;
  };
  // An empty PRETTY_NAME counts as absent, so the Alpine row falls back to NAME and VERSION_ID.
  // Without a VERSION_ID the name stands alone, with no blank after it.
  const row rows[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n", "Debian GNU/Linux 12 (bookworm)"},
      {"# comment\nNAME=Fedora\nVERSION_ID=39\n", "Fedora 39"},
      {"NAME='Arch Linux'\n", "Arch Linux"},
      {"PRETTY_NAME=\"Say \\\"hi\\\"\"\n", "Say \"hi\""},
      {"PRETTY_NAME=\"\"\nNAME=Alpine\nVERSION_ID=3.19\n", "Alpine 3.19"},
      {"", ""},
      {"garbage without equals\n", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(os_name_from_os_release(r.text), r.name);
  }
}

TEST(machine_information, dmi_model_names_the_vendor_once) {
  // The vendor goes in front unless the product already starts with it, as in the Dell row. An
  // empty part adds no separating blank.
  EXPECT_EQ(model_from_dmi("LENOVO", "20XW0026GE"), "LENOVO 20XW0026GE");
  EXPECT_EQ(model_from_dmi("Dell Inc.", "Dell Inc. Precision 5820"), "Dell Inc. Precision 5820");
  EXPECT_EQ(model_from_dmi("QEMU", ""), "QEMU");
  EXPECT_EQ(model_from_dmi("", " Standard PC \n"), "Standard PC");
  EXPECT_EQ(model_from_dmi("", ""), "");
}

TEST(machine_information, fills_every_field_this_machine_tells) {
  const machine_information info = get_machine_information();
  EXPECT_FALSE(info.cpu.empty());
  EXPECT_NE(info.memory.find('B'), std::string::npos) << info.memory;
  EXPECT_FALSE(info.kernel.empty());
  EXPECT_FALSE(info.architecture.empty());
  if (!read_trimmed("/etc/os-release").empty()) {
    EXPECT_FALSE(info.os.empty());
  }
  const std::string product = read_trimmed("/sys/class/dmi/id/product_name");
  const std::string vendor = read_trimmed("/sys/class/dmi/id/sys_vendor");
  // The expected text comes from the same joining function, so this checks which two files feed
  // the model, not the joining. It also holds where neither file can be read: both parts are then
  // empty, and so is the model.
  EXPECT_EQ(info.model, model_from_dmi(vendor, product));
  if (!product.empty()) {
    EXPECT_NE(info.model.find(product), std::string::npos);
  }
  const std::string os_version = os_version_info();
  EXPECT_NE(os_version.find(info.kernel), std::string::npos) << os_version;

  // Six bytes hold five characters and the terminator, so "Intel Core i7" would come back as
  // "Intel". A name shorter than five characters passes whole, since substr stops at its end.
  char small[6];
  system_information_cpu_linux(small, sizeof small);
  EXPECT_EQ(std::string(small), info.cpu.substr(0, 5)) << "cut to the buffer, always terminated";
}

TEST(gpu_device_names, vendor_comes_from_the_first_keyword_that_matches) {
  struct row {
    const char* device;
    const char* vendor;
  };
  // The row with both "Intel" and "GeForce" pins the order of the keywords: Intel has to be tried
  // before GeForce, or the row would give NVIDIA.
  const row rows[] = {
      {"AMD Radeon Pro 5500M", "AMD"},
      {"Radeon RX 6800", "AMD"},
      {"Apple M2", "Apple"},
      {"Intel(R) UHD Graphics 630 with GeForce", "Intel"},
      {"NVIDIA GeForce RTX 3080", "NVIDIA"},
      {"Quadro P4000", "NVIDIA"},
      {"llvmpipe (LLVM 15.0.6, 256 bits)", "Unknown"},
      {"", "Unknown"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.device);
    EXPECT_EQ(vendor_from_device_name(r.device), r.vendor);
  }
}

TEST(sleep_prevention, without_an_x_display_it_logs_and_holds_nothing) {
  // A display that no server answers: each test runs in its own process, so the change stays here.
  setenv("DISPLAY", ":9999", 1);
  kavo::test::log_capture log;
  set_prevent_system_sleep(false);
  EXPECT_FALSE(is_preventing_system_sleep());
  set_prevent_system_sleep(true);
  EXPECT_FALSE(is_preventing_system_sleep());
  // The count covers everything since the capture was made, so one line here also shows that the
  // earlier request to stop logged none. The second failed request then brings the total to two.
  EXPECT_EQ(log.count("set_prevent_system_sleep: no X display"), 1u);
  set_prevent_system_sleep(true);
  EXPECT_EQ(log.count("set_prevent_system_sleep: no X display"), 2u) << "a failed request is tried again";
  set_prevent_system_sleep(false);
}

}  // namespace
