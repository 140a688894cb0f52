// The KavoDisplay program in a home of its own, as a user's machine runs it.
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/e2e_support/e2e_session.h"
#include "tests/e2e_support/program_run.h"
#include "tests/e2e_support/window_capture.h"
#include "tests/support/file_contents.h"
#include "tests/support/pulse_server.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11_process_window.h"

namespace kavo::e2e {
namespace {

// Compares the text before the first '='. A line without one is compared whole, since substr with
// npos takes all of it. "connect_id=a" sets connect_id; "connect_id =a" does not, because the
// space counts as part of the key.
bool sets_key(const std::vector<std::string>& lines, const std::string& key) {
  for (const std::string& line : lines)
    if (line.substr(0, line.find('=')) == key) return true;
  return false;
}

// The defaults are left out key by key: with the single line "connect_id=x" the text is
// autoconnect2=true followed by connect_id=x.
std::string config_text(const display_options& options) {
  std::string text;
  if (options.autoconnect) {
    if (!sets_key(options.config_lines, "autoconnect2")) text += "autoconnect2=true\n";
    if (!sets_key(options.config_lines, "connect_id")) text += std::string("connect_id=") + plugin_stream + "\n";
  }
  for (const std::string& line : options.config_lines) text += line + "\n";
  return text;
}

// Under the address sanitizer, KavoDisplay keeps Mesa's driver mapped to its end, so the leak check at
// its exit sees the driver's memory (preload/keep_gl_driver.cpp). The sanitizer's runtime then comes
// second in the library list, which it would refuse.
std::vector<std::pair<std::string, std::string>> sanitizer_environment() {
#if defined(__SANITIZE_ADDRESS__)
  const char* given = std::getenv("ASAN_OPTIONS");
  // Options already in the environment are kept. The added one goes last, where it overrides an
  // earlier setting of the same flag.
  const std::string options = given != nullptr && given[0] != '\0' ? std::string(given) + ":" : std::string();
  return {{"LD_PRELOAD", KAVO_E2E_KEEP_GL_DRIVER}, {"ASAN_OPTIONS", options + "verify_asan_link_order=0"}};
#else
  return {};
#endif
}

}  // namespace

// --- display_home

display_home::display_home() {
  // Made before the program ever runs, because start() writes config.ini into this folder.
  std::filesystem::create_directories(data_folder());
  for (const char* folder : {"/home", "/config", "/cache"}) std::filesystem::create_directories(path() + folder);
  // As a session's runtime folder is: the user's own, closed to others.
  mkdir(runtime_folder().c_str(), 0700);
}

std::string display_home::data_folder() const { return path() + "/data/KavoDisplay"; }
std::string display_home::config_path() const { return data_folder() + "/config.ini"; }
std::string display_home::runtime_folder() const { return path() + "/run"; }
std::string display_home::ndi_records_path() const { return path() + "/ndi_records.txt"; }
std::string display_home::log_path() const { return data_folder() + "/kavo_display.log"; }
std::string display_home::ui_items_path() const { return path() + "/ui_items.txt"; }

// --- display_process

display_process::~display_process() { child_.stop(); }

bool display_process::start(const display_options& options) {
  failure_.clear();
  // window() caches the id it finds, so a restart has to forget the window of the previous run.
  window_ = 0;
  output_.clear();
  if (const std::string missing = missing_prerequisites(); !missing.empty()) {
    failure_ = "KavoDisplay cannot start: missing " + missing;
    return false;
  }
  // A restart without config_lines keeps the file as the previous run left it, and `autoconnect`
  // then has no effect. Given lines replace the whole file; they are not merged into it.
  if (!options.config_lines.empty() || !std::filesystem::exists(home_.config_path())) {
    std::ofstream config(home_.config_path(), std::ios::binary | std::ios::trunc);
    config << config_text(options);
    if (!config) {
      failure_ = "cannot write " + home_.config_path();
      return false;
    }
  }
  kavo::test::child_options launch;
  launch.argv = {display_program()};
  launch.set_env = {{"HOME", home_.path() + "/home"},
                    {"XDG_DATA_HOME", home_.path() + "/data"},
                    {"XDG_CONFIG_HOME", home_.path() + "/config"},
                    {"XDG_CACHE_HOME", home_.path() + "/cache"},
                    {"XDG_RUNTIME_DIR", home_.runtime_folder()},
                    // A test never touches the system's OpenFX folder.
                    {"KAVO_PLUGIN_UPDATE_AT_START", "0"},
                    {"PULSE_SERVER", kavo::test::shared_pulse_server().address()},
                    {"KAVO_UI_ITEM_REPORT", home_.ui_items_path()}};
  // Values of these in the test's own environment must not reach the program. Two of them are
  // added to set_env below when the test asks for the NDI runtime.
  launch.unset_env = {"KAVO_NDI_BACKEND", "NDI_RUNTIME_DIR_V6", "KAVO_NDI_STAND_IN_RECORDS"};
  if (options.ndi_runtime) {
    const std::string runtime = home_.path() + "/ndi_runtime";
    std::error_code error;
    std::filesystem::create_directories(runtime, error);
    // The copy resets `error`, but it fails as well when the folder could not be made, so the one
    // check below covers both steps. Overwriting lets a second start in the same home succeed.
    std::filesystem::copy_file(ndi_stand_in_runtime(), runtime + "/libndi.so.6",
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
      failure_ = "cannot put the test NDI runtime into " + runtime + ": " + error.message();
      return false;
    }
    launch.set_env.push_back({"NDI_RUNTIME_DIR_V6", runtime});
    launch.set_env.push_back({"KAVO_NDI_STAND_IN_RECORDS", home_.ndi_records_path()});
  }
  for (auto& change : sanitizer_environment()) launch.set_env.push_back(std::move(change));
  for (const auto& change : options.set_env) {
    // The caller's variables are applied last and push out an earlier entry of the same name, so a
    // test can replace even HOME or PULSE_SERVER without leaving two entries for it.
    std::erase_if(launch.set_env, [&](const auto& given) { return given.first == change.first; });
    launch.set_env.push_back(change);
  }
  // Items of an earlier run in this home are not this one's.
  std::filesystem::remove(home_.ui_items_path());
  output_path_ = home_.path() + "/" + detail::next_output_name("KavoDisplay");
  launch.output_path = output_path_;
  if (!child_.start(launch)) {
    failure_ = "cannot start " + display_program();
    return false;
  }
  return true;
}

bool display_process::running() { return child_.running(); }

pid_t display_process::pid() const { return child_.pid(); }

const std::string& display_process::output() {
  // Reads the whole file again on each call. The returned reference is to the member, so a later
  // call changes the text behind it; copy it to compare two moments. Before the first launch there
  // is no path and the text is empty.
  if (!output_path_.empty()) output_ = kavo::test::file_contents(output_path_);
  return output_;
}

bool display_process::wait_for_output(const std::string& text, std::chrono::milliseconds limit) {
  // The explicit return type matters: without it the lambda would return a copy of the whole
  // output at each check.
  return detail::wait_for_text([this]() -> const std::string& { return output(); }, [this] { return running(); },
                               text, limit);
}

unsigned long display_process::window(std::chrono::milliseconds limit) {
  if (window_ != 0) return window_;
  const pid_t process = pid();
  if (process <= 0) return 0;
  // The assignment inside the condition fills the cache. A program that has ended stops the wait
  // early, so a crash at start gives 0 without using up `limit`. A 0 is not treated as cached, and
  // the next call looks again.
  kavo::test::wait_until([&] { return (window_ = kavo::test::window_of_process(process)) != 0 || !running(); }, limit);
  return window_;
}

screenshot display_process::capture() {
  const unsigned long shown = window(std::chrono::seconds(5));
  return shown != 0 ? capture_window(shown) : screenshot{};
}

int display_process::end_with(int signal, std::chrono::milliseconds limit) {
  // The guard is needed because kill() with pid 0 signals the test's own process group, and with
  // -1 every process it is permitted to signal.
  if (child_.pid() > 0) kill(child_.pid(), signal);
  return detail::exit_code_after(child_, limit);
}

int display_process::wait_for_exit(std::chrono::milliseconds limit) { return detail::exit_code_after(child_, limit); }

void display_process::kill_now() {
  if (child_.pid() <= 0) return;
  kill(child_.pid(), SIGKILL);
  // SIGKILL takes effect asynchronously, so this waits, 20 s at most, for the program to be gone
  // before the caller looks at what it left behind or restarts it.
  child_.wait_for_exit(std::chrono::seconds(20));
}

}  // namespace kavo::e2e
