// What a config.ini text reads as: the record's fields and the log lines the reader writes for it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

#include "KavoDisplayCommon/config/config_utils.h"
#include "tests/kd_config/config_home.h"
#include "tests/support/log_capture.h"

namespace {

using kd::OfxConfig;
using namespace std::string_literals;

// Counting this text in the captured log tells the reader's lines from others: a case without an
// expected line needs a count of 0, a case with one needs exactly 1, so a second warning fails it
// even when the expected one is there.
constexpr const char* reader_prefix = "Utils::read_ofx_config";

// A case states only what differs from a default record. The test compares whole records, so a
// field that changes without being named here fails the case too.
struct read_case {
  const char* name;
  // A std::string, not a C string, because some texts hold NUL bytes: with the s suffix
  // "connect_id=ab\0cd\n" keeps its full length, where a plain literal would end at "ab".
  std::string text;
  std::function<void(OfxConfig&)> expected_change;  // applied to the defaults
  // Matched as a part of the log text, so a case may give just the telling piece of a longer
  // message.
  const char* line;                                  // the one reader line expected, or none at all
};

// The cases separate two kinds of bad input. A bad value costs only its own field: "gain=abc" with
// "gamma=2.2" still gives gamma 2.2. A fault in the text's structure, such as a duplicate key, a
// line without '=' or NUL bytes, discards the whole text. Those cases open with a valid mode=CPU,
// which would show as mode 1 if the lines before the fault were kept.
const read_case read_cases[] = {
    {"empty", "", [](OfxConfig&) {}, nullptr},
    {"mode lower case", "mode=cpu\n", [](OfxConfig& c) { c.mode = 1; }, nullptr},
    {"mode mixed case", "mode=Cpu\n", [](OfxConfig& c) { c.mode = 1; }, nullptr},
    {"mode unknown", "mode=gpu2\n", [](OfxConfig&) {}, "unknown mode 'gpu2'. Using default."},
    // The value as read goes into the log: its control characters as escapes, on the warning's line.
    {"mode with control characters", "mode=gpu\x1b[2J\rforged\n", [](OfxConfig&) {},
     "unknown mode 'gpu\\e[2J\\rforged'. Using default."},
    {"bool with control characters", "fullscreen=no\x07\n", [](OfxConfig&) {}, "'no\\x07' is not true"},
    {"background gray", "background_color=gray\n", [](OfxConfig& c) { c.background_color = 0; }, nullptr},
    {"background unknown", "background_color=White\n", [](OfxConfig&) {},
     "unknown background_color 'White'. Using default."},
    {"legacy autoconnect alone", "autoconnect=1\n", [](OfxConfig& c) { c.autoconnect2 = true; }, nullptr},
    {"autoconnect2 wins over legacy", "autoconnect=1\nautoconnect2=false\n", [](OfxConfig&) {}, nullptr},
    {"bool yes", "fullscreen=yes\n", [](OfxConfig&) {}, "invalid value for fullscreen"},
    {"bool 1", "fullscreen=1\n", [](OfxConfig& c) { c.fullscreen = true; }, nullptr},
    {"bool true", "fullscreen=true\n", [](OfxConfig& c) { c.fullscreen = true; }, nullptr},
    {"string empty", "connect_id=\n", [](OfxConfig& c) { c.connect_id = ""; }, nullptr},
    {"string with blanks inside", "window_state= 1;2 3 \n", [](OfxConfig& c) { c.window_state = "1;2 3"; }, nullptr},
    {"float letters", "gain=abc\n", [](OfxConfig&) {}, "invalid value for gain"},
    {"float nan", "gain=nan\n", [](OfxConfig&) {}, "invalid value for gain"},
    {"float infinity", "gamma=inf\n", [](OfxConfig&) {}, "invalid value for gamma"},
    {"float out of range", "gain=1e40\n", [](OfxConfig&) {}, "invalid value for gain"},
    {"float with a tail", "gain=1.5x\n", [](OfxConfig&) {}, "invalid value for gain"},
    {"float", "gain=1.5\nndi_scaling=0.25\n", [](OfxConfig& c) { c.gain = 1.5f; c.ndi_scaling = 0.25f; }, nullptr},
    {"int out of range", "window_w=99999999999\n", [](OfxConfig&) {}, "invalid value for window_w"},
    {"int with a fraction", "window_w=12.5\n", [](OfxConfig&) {}, "invalid value for window_w"},
    {"int negative", "window_x=-20\n", [](OfxConfig& c) { c.window_x = -20; }, nullptr},
    {"one bad value keeps the others", "gain=abc\ngamma=2.2\n", [](OfxConfig& c) { c.gamma = 2.2f; },
     "invalid value for gain"},
    {"duplicate key", "mode=CPU\ngain=1\ngain=2\n", [](OfxConfig&) {}, "duplicate key name"},
    {"line without equals", "mode=CPU\ngain 1.5\n", [](OfxConfig&) {}, "'=' character not found in line"},
    {"CRLF line ends", "mode=CPU\r\ngain=1.5\r\nlanguage=pl_PL.UTF-8\r\n",
     [](OfxConfig& c) { c.mode = 1; c.gain = 1.5f; c.language = "pl_PL.UTF-8"; }, nullptr},
    {"byte-order mark", "\xEF\xBB\xBFmode=CPU\n", [](OfxConfig& c) { c.mode = 1; }, nullptr},
    {"NUL bytes", "mode=CPU\nconnect_id=ab\0cd\n"s, [](OfxConfig&) {}, "NUL bytes"},
    {"binary", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe=\x01"s, [](OfxConfig&) {}, "Utils::read_ofx_config exception"},
    {"unknown key and section", "future_key=7\nmode=CPU\n[extra]\nx=1\n",
     [](OfxConfig& c) {
       c.mode = 1;
       // Entries without a field are kept as text, in the record and without a warning, so that a
       // later save can write them back.
       c.unknown.keys = {{"future_key", "7"}};
       c.unknown.sections = {{"extra", {{"x", "1"}}}};
     },
     nullptr},
};

// Test names show the case's name, not its bytes.
void PrintTo(const read_case& c, std::ostream* out) { *out << c.name; }

// WithParamInterface adds the parameter to a fixture that is already a gtest one, so the same
// config_home also serves the plain TEST_F cases below.
class settings_read : public kd::test::config_home, public ::testing::WithParamInterface<read_case> {};

TEST_P(settings_read, text_gives_fields_and_log_lines) {
  const read_case& c = GetParam();
  write_config(c.text);
  OfxConfig expected;
  c.expected_change(expected);

  // The capture starts after the file is written and just before the read, and must outlive the
  // checks that query it.
  kavo::test::log_capture log;
  const OfxConfig config = kd::ConfigUtils::read_kavo_display_ofx_config();

  EXPECT_EQ(config, expected);
  if (c.line == nullptr) {
    EXPECT_EQ(log.count(reader_prefix), 0u) << log.text();
  } else {
    EXPECT_TRUE(log.contains(c.line)) << log.text();
    EXPECT_EQ(log.count(reader_prefix), 1u) << log.text();
  }
}

// gtest accepts only letters, digits and underscores in these names, and they must be unique:
// "bool 1" becomes bool_1, so two case names may not differ in punctuation alone.
INSTANTIATE_TEST_SUITE_P(texts, settings_read, ::testing::ValuesIn(read_cases), [](const auto& param_info) {
  std::string name = param_info.param.name;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

using settings_read_file = kd::test::config_home;

// A missing file is a normal start, not an error, so unlike the unreadable paths below it must
// leave the log without a reader line.
TEST_F(settings_read_file, missing_file_gives_defaults_without_a_line) {
  kavo::test::log_capture log;
  EXPECT_EQ(kd::ConfigUtils::read_kavo_display_ofx_config(), OfxConfig{});
  EXPECT_EQ(log.count(reader_prefix), 0u) << log.text();
}

// Paths that are not a small regular file: each gives the defaults and one error line, and none blocks
// (a FIFO without a writer would wait forever in a plain open).
TEST_F(settings_read_file, not_a_small_regular_file_gives_defaults_and_an_error) {
  struct special_case {
    const char* name;
    // Returns void because ASSERT_EQ inside the FIFO case needs it. A failed assertion there
    // leaves only the lambda, not the test.
    std::function<void(const std::string&)> make;
    const char* why;
  };
  const special_case cases[] = {
      {"folder", [](const std::string& p) { std::filesystem::create_directory(p); }, "not a regular file"},
      {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
      {"2 MiB", [](const std::string& p) { std::ofstream(p) << "mode=CPU\n" << std::string(2 << 20, '#'); },
       "larger than"},
  };
  // The make functions write straight to the path, so its parent folder has to exist first.
  std::filesystem::create_directories(folder());
  for (const special_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs the path free: mkfifo fails on an existing name, and opening a leftover FIFO
    // for writing would wait for a reader.
    std::filesystem::remove_all(config_path());
    c.make(config_path());
    kavo::test::log_capture log;
    // The read runs on its own thread so that a blocked one can be noticed. The explicit launch
    // policy matters: a deferred task would never report ready from wait_for.
    auto read = std::async(std::launch::async, [] { return kd::ConfigUtils::read_kavo_display_ofx_config(); });
    ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the read blocks";
    EXPECT_EQ(read.get(), OfxConfig{});
    EXPECT_TRUE(log.contains("Utils::read_ofx_config exception")) << log.text();
    EXPECT_TRUE(log.contains(c.why)) << log.text();
    EXPECT_TRUE(log.contains(config_path())) << log.text();
  }
}

// A file the user cannot read. Root reads every file, so as root the read runs in a child that has
// given up root for an ordinary user id first.
TEST_F(settings_read_file, unreadable_file_gives_defaults_and_an_error) {
  // The content is valid and not the default, so getting defaults back proves that the file was
  // not read.
  write_config("mode=CPU\n");
  ASSERT_EQ(chmod(config_path().c_str(), 0), 0);
  // Gives a bool instead of using EXPECT, since a failure recorded in the forked child would not
  // reach the parent's gtest. There the result travels as the exit code.
  const auto read_unreadable = [] {
    kavo::test::log_capture log;
    const bool defaults = kd::ConfigUtils::read_kavo_display_ofx_config() == OfxConfig{};
    return defaults && log.contains("Utils::read_ofx_config exception") && log.contains("Permission denied");
  };
  if (geteuid() != 0) {
    EXPECT_TRUE(read_unreadable());
    return;
  }
  // The folders on the way must be open to the other user, so that the refusal is the file's own.
  chmod(home().c_str(), 0755);
  chmod(folder().c_str(), 0755);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, because after setuid the process no longer has the right to change it.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    // _exit ends the child here, without running the exit handlers inherited from the parent or
    // going on with the remaining tests.
    _exit(read_unreadable() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit code has a meaning only after a normal exit, so a child ended by a signal fails here
  // first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not defaults or no error line; 2: cannot drop root";
}

}  // namespace
