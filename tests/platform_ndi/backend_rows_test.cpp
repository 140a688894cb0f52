// The backend is chosen once per process, so each row runs the probe (helpers/ndi_backend_probe.cpp) in
// a process of its own with the row's environment, and checks what the layer reported and, for the
// tests' own runtime library, what that library received.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/platform_ndi/helpers/probe_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace kavo_ndi_backend_rows {

namespace fx = kavo_ndi_probe;

// The value of the first "probe: <key>=" line ("" when there is none).
std::string probe_value(const std::string& output, const std::string& key) {
  // Ending the prefix with "=" makes the key match whole, and the value is everything after that
  // "=", later ones included. For the key "recorder video_sends" it is "1 pcm16_sends=1
  // float32_sends=1 ..." up to the line's end.
  const std::string prefix = "probe: " + key + "=";
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  }
  return "";
}

// Collects what the tests' runtime library printed, in the order printed and without the nine
// characters of "runtime: ", so that comparing the result also checks the order and number of
// calls.
std::vector<std::string> runtime_lines(const std::string& output) {
  std::vector<std::string> found;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("runtime: ", 0) == 0) found.push_back(line.substr(9));
  }
  return found;
}

// Two lower-case digits a byte with no separator: fx::video_byte gives 3, 10, 17 for the first
// three indexes, which become "030a11".
std::string hex_bytes(int count, std::uint8_t (*byte)(int)) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", byte(i));
    text += hex;
  }
  return text;
}

// Puts a copy of `library` into `folder` as libndi.so.6, as an installed runtime would sit there.
void install_as_runtime(const std::string& library, const kavo::test::temp_dir& folder) {
  // copy_file throws if the target already exists, so a row can call this only once for its
  // folder.
  std::filesystem::copy_file(library, folder.file("libndi.so.6"));
}

// The calls the tests' runtime library must have received for the probe's sends, every field as sent.
std::vector<std::string> expected_runtime_calls(const std::string& output) {
  // Addresses differ from run to run, so they are taken from the probe's own lines. Finding the
  // same ones in the runtime's lines shows that the sender and the data pointers went through the
  // layer unchanged.
  const std::string sender = probe_value(output, "sender");
  const std::string video_data = probe_value(output, "video p_data");
  const std::string pcm16_data = probe_value(output, "pcm16 p_data");
  const std::string float32_data = probe_value(output, "float32 p_data");
  // The values are written out as text rather than built from the fixture's constants, so a
  // changed constant in probe_fixture.h needs a change here too. The 16-bit block's timecode is
  // NDIlib_send_timecode_synthesize, the largest 64-bit integer. The video's hex covers 24 bytes,
  // two strides of 12, and so includes the 4 padding bytes of each row.
  return {
      "NDIlib_initialize",
      "NDIlib_send_create p_ndi_name=[Probe Source] p_groups=[probe,studio] clock_video=1 clock_audio=0 -> " + sender,
      "NDIlib_send_send_video_v2 instance=" + sender +
          " xres=4 yres=2 FourCC=UYVY frame_rate=30000/1001 picture_aspect_ratio=1.5 frame_format_type=1 "
          "timecode=1234567890123 p_data=" +
          video_data + " line_stride_in_bytes=12 p_metadata=[" + fx::video_metadata +
          "] timestamp=77 bytes=" + hex_bytes(fx::video_bytes, [](int i) { return fx::video_byte(i); }),
      "NDIlib_util_send_send_audio_interleaved_16s instance=" + sender +
          " sample_rate=48000 no_channels=2 no_samples=3 timecode=9223372036854775807 reference_level=20 p_data=" +
          pcm16_data + " samples=1,-2,300,-400,32767,-32768",
      "NDIlib_util_send_send_audio_interleaved_32f instance=" + sender +
          " sample_rate=44100 no_channels=1 no_samples=4 timecode=42 p_data=" + float32_data +
          " samples=0.5,-0.25,1,-1",
      "NDIlib_send_destroy instance=" + sender,
      // One destroy only: the probe's destroy before initialize and its second one after are not passed on.
      "NDIlib_destroy",
  };
}

// One environment and everything the probe must report under it. The expectations that can contain
// the temporary folder's path are functions, because that path exists only once the test is
// running.
struct backend_row {
  const char* name;
  // Sets the row's environment; `folder` is a fresh folder the row may fill and name.
  std::function<void(kavo::test::child_options&, const kavo::test::temp_dir& folder)> environment;
  // Besides being compared with the reported name, this selects the further checks: "runtime"
  // expects the full call list, "recorder" expects the recorder's counts.
  const char* backend;
  std::function<std::string(const kavo::test::temp_dir& folder)> library;
  const char* log_level;
  // The log line, exactly, or (for a loader's message, which the C library words) its start and end.
  std::function<std::string(const kavo::test::temp_dir& folder)> log_text_start;
  // Empty means that log_text_start gives the whole line, which must then match exactly.
  const char* log_text_end;
  // Also the expected result of NDIlib_initialize: where no backend is available, both initialize
  // and the creation of a sender must fail.
  bool sender_made;
};

// For rows in which no library is looked for, so the reported path must be empty.
std::string no_folder(const kavo::test::temp_dir&) { return ""; }

// gtest names a failing row by this rather than by its bytes.
void PrintTo(const backend_row& row, std::ostream* out) { *out << row.name; }

class ndi_backend_rows : public testing::TestWithParam<backend_row> {};

// Prepares the folder and environment, runs the probe once, then checks its printed lines: first
// the reported status, then the results of the calls, then what reached a backend.
TEST_P(ndi_backend_rows, layer_reports_and_forwards_as_its_environment_says) {
  const backend_row& row = GetParam();
  kavo::test::temp_dir folder;
  kavo::test::child_options options;
  options.argv = {KAVO_NDI_BACKEND_PROBE};
  // Both variables are cleared first, so that values in the shell running the tests can't decide a
  // row. A row sets again only those it needs.
  options.unset_env = {"KAVO_NDI_BACKEND", "NDI_RUNTIME_DIR_V6"};
  // Must come before run_child, since it both fills the folder and completes the options the child
  // starts with.
  row.environment(options, folder);
  const kavo::test::child_result result = kavo::test::run_child(options);
  ASSERT_TRUE(result.started);
  ASSERT_EQ(result.exit_code, 0) << result.output;
  const std::string& output = result.output;

  EXPECT_EQ(probe_value(output, "backend"), row.backend) << output;
  EXPECT_EQ(probe_value(output, "library"), row.library(folder)) << output;
  EXPECT_EQ(probe_value(output, "log_level"), row.log_level) << output;
  const std::string text = probe_value(output, "log_text");
  const std::string text_start = row.log_text_start(folder);
  if (*row.log_text_end == '\0') {
    EXPECT_EQ(text, text_start) << output;
  } else {
    EXPECT_EQ(text.rfind(text_start, 0), 0u) << output;
    // The size is compared first because the subtraction would wrap round for a text shorter than
    // the ending, and compare would then throw for a position past the end.
    EXPECT_TRUE(text.size() >= std::string(row.log_text_end).size() &&
                text.compare(text.size() - std::string(row.log_text_end).size(), std::string::npos, row.log_text_end) ==
                    0)
        << output;
  }
  EXPECT_EQ(probe_value(output, "layer_symbols_exported"), "0")
      << "the layer's NDIlib_* symbols would take the runtime's own calls to them";
  EXPECT_EQ(probe_value(output, "initialize"), row.sender_made ? "1" : "0") << output;
  EXPECT_EQ(probe_value(output, "sender") != "null", row.sender_made) << output;
  // Holds in rows without a backend too: the probe's surplus destroys must leave the count at
  // zero, not below it.
  EXPECT_EQ(probe_value(output, "outstanding"), "0") << output;

  const std::vector<std::string> received = runtime_lines(output);
  if (std::string(row.backend) == "runtime") {
    EXPECT_EQ(received, expected_runtime_calls(output)) << output;
  } else {
    EXPECT_TRUE(received.empty()) << "a runtime that is not in use was called:\n" << output;
  }
  if (std::string(row.backend) == "recorder") {
    // One send of each kind and one sender created and destroyed, matching the probe's single
    // pass.
    EXPECT_EQ(probe_value(output, "recorder video_sends"),
              "1 pcm16_sends=1 float32_sends=1 senders_created=1 senders_destroyed=1 refused_calls=0")
        << output;
  }
}

const backend_row backend_rows[] = {
    {"forced_recorder",
     [](kavo::test::child_options& options, const kavo::test::temp_dir& folder) {
       // A runtime beside it must not be taken.
       install_as_runtime(KAVO_NDI_STAND_IN_RUNTIME, folder);
       // The folder holds a usable runtime, so this row shows that the setting wins over it.
       options.set_env = {{"KAVO_NDI_BACKEND", "recorder"}, {"NDI_RUNTIME_DIR_V6", folder.path()}};
     },
     "recorder", no_folder, "info",
     [](const kavo::test::temp_dir&) {
       return std::string("NDI output goes to the built-in recorder (KAVO_NDI_BACKEND=recorder)");
     },
     "", true},
    {"stand_in_runtime",
     [](kavo::test::child_options& options, const kavo::test::temp_dir& folder) {
       install_as_runtime(KAVO_NDI_STAND_IN_RUNTIME, folder);
       // The trailing slash must not show in the reported path, which is expected to be the same
       // folder.file result as in the rows without it.
       options.set_env = {{"NDI_RUNTIME_DIR_V6", folder.path() + "/"}};
     },
     "runtime", [](const kavo::test::temp_dir& folder) { return folder.file("libndi.so.6"); }, "info",
     [](const kavo::test::temp_dir& folder) { return "NDI runtime loaded (" + folder.file("libndi.so.6") + ")"; }, "",
     true},
    {"no_runtime", [](kavo::test::child_options&, const kavo::test::temp_dir&) {}, "unavailable",
     [](const kavo::test::temp_dir&) { return std::string("libndi.so.6"); }, "warning",
     [](const kavo::test::temp_dir&) {
       return std::string("NDI runtime not found (libndi.so.6, NDI_RUNTIME_DIR_V6 not set): NDI output is off");
     },
     "", false},
    {"runtime_folder_without_the_library",
     [](kavo::test::child_options& options, const kavo::test::temp_dir& folder) {
       // The folder is left empty. The loader's own wording falls between the expected start and
       // end of the log line and is not checked.
       options.set_env = {{"NDI_RUNTIME_DIR_V6", folder.path()}};
     },
     "unavailable", [](const kavo::test::temp_dir& folder) { return folder.file("libndi.so.6"); }, "warning",
     [](const kavo::test::temp_dir& folder) { return "NDI runtime not found (" + folder.file("libndi.so.6") + ": "; },
     "): NDI output is off", false},
    {"runtime_that_is_not_a_library",
     [](kavo::test::child_options& options, const kavo::test::temp_dir& folder) {
       // The temporary stream is closed at the end of this statement, so the text is on disk
       // before the probe starts.
       std::ofstream(folder.file("libndi.so.6")) << "not a shared object\n";
       options.set_env = {{"NDI_RUNTIME_DIR_V6", folder.path()}};
     },
     "unavailable", [](const kavo::test::temp_dir& folder) { return folder.file("libndi.so.6"); }, "warning",
     [](const kavo::test::temp_dir& folder) { return "NDI runtime not found (" + folder.file("libndi.so.6") + ": "; },
     "): NDI output is off", false},
    {"runtime_lacking_a_call",
     [](kavo::test::child_options& options, const kavo::test::temp_dir& folder) {
       // This library lacks one of the calls, and that alone must rule it out: no sender is made
       // and the log names the absent call.
       install_as_runtime(KAVO_NDI_INCOMPLETE_RUNTIME, folder);
       options.set_env = {{"NDI_RUNTIME_DIR_V6", folder.path()}};
     },
     "unavailable", [](const kavo::test::temp_dir& folder) { return folder.file("libndi.so.6"); }, "warning",
     [](const kavo::test::temp_dir& folder) {
       return "NDI runtime not usable (" + folder.file("libndi.so.6") +
              " lacks NDIlib_util_send_send_audio_interleaved_32f): NDI output is off";
     },
     "", false},
    {"unknown_backend_setting",
     [](kavo::test::child_options& options, const kavo::test::temp_dir& folder) {
       install_as_runtime(KAVO_NDI_STAND_IN_RUNTIME, folder);
       // The capital R matters, as names are matched by exact case. An unknown name must turn
       // output off rather than fall back to the usable runtime in the folder.
       options.set_env = {{"KAVO_NDI_BACKEND", "Recorder"}, {"NDI_RUNTIME_DIR_V6", folder.path()}};
     },
     "unavailable", no_folder, "warning",
     [](const kavo::test::temp_dir&) {
       return std::string(
           "NDI backend not known (KAVO_NDI_BACKEND is \"Recorder\"; it takes recorder or runtime): NDI output is off");
     },
     "", false},
};

INSTANTIATE_TEST_SUITE_P(rows, ndi_backend_rows, testing::ValuesIn(backend_rows),
                         [](const testing::TestParamInfo<backend_row>& row_info) {
                           // gtest takes this as part of the test's name, so row names must be
                           // unique and hold only letters, digits and underscores.
                           return std::string(row_info.param.name);
                         });

}  // namespace kavo_ndi_backend_rows
