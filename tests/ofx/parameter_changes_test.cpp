// What the user's edits of the parameters do, and that nothing else (the plug-in's own edits, time
// changes, other hosts) does it: the processing mode saved in config.ini with the restart message, and
// the display application started through the launcher.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>

#include "OFX/api/ofx_core.h"
#include "OFX/api/ofx_message_suite.h"
#include "core/json/json.h"
#include "tests/ofx_fixture/plugin_fixture.h"
#include "tests/support/file_contents.h"
#include "tests/support/prerequisite.h"
#include "tests/support/wait_until.h"

namespace {
using namespace kavo;
using namespace std::chrono_literals;
using core::json::JSON;

// Compared whole with the posted message, so a change of wording in the plug-in has to be made
// here too.
constexpr const char* restart_text = "You need to restart the application to apply the settings";

// The first two values are expected to change config.ini and the third to start the application.
// The last is the control: it should do neither, whoever makes the edit.
enum class edit { mode_to_cpu, mode_to_gpu, open_app, texture_sharing };

// The name ends the test's name, so it may hold only letters, digits and underscores, as gtest
// demands.
struct edit_case {
  const char* name;
  edit what;
};

// The reason is the OFX change reason handed to the plug-in with the edit; the name goes into the
// middle of the test's name.
struct reason_case {
  const char* name;
  const char* reason;
};

// The `mode` line of config.ini, "" without one.
std::string saved_mode(const std::string& config) {
  // The first matching line wins. rfind with position 0 tests the prefix only: "mode=CPU" gives
  // "CPU", while "xmode=CPU" is passed over.
  std::istringstream lines(config);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("mode=", 0) == 0) return line.substr(5);
  return {};
}

// A fake KavoDisplay on PATH that records how it was started.
class stub_application {
 public:
  // The environment is changed in this process because the started application is to inherit it,
  // so the stub must exist before the edit that launches.
  stub_application() {
    std::filesystem::create_directories(folder_.path() + "/bin");
    // The temporary stream closes the script at the end of this statement, before anything can run
    // it. The script lists its descriptors before it opens the record, so the record's own is not
    // counted, and it renames the finished file into place, so a reader never finds half a record.
    std::ofstream(program())
        << "#!" KAVO_SYSTEM_PYTHON
           "\n"
           "import json, os, sys\n"
           "def is_open(fd):\n"
           "    try:\n"
           "        os.fstat(fd)\n"
           "        return True\n"
           "    except OSError:\n"
           "        return False\n"
           "fds = [fd for fd in range(1024) if is_open(fd)]\n"
           "record = {'argv': sys.argv, 'fds': fds, 'session_leader': os.getsid(0) == os.getpid(),\n"
           "          'ld_library_path': 'LD_LIBRARY_PATH' in os.environ,\n"
           "          'ld_preload': 'LD_PRELOAD' in os.environ}\n"
           "with open(os.environ['KAVO_STUB_RECORD'] + '.part', 'w') as f:\n"
           "    json.dump(record, f)\n"
           "os.rename(os.environ['KAVO_STUB_RECORD'] + '.part', os.environ['KAVO_STUB_RECORD'])\n";
    // Without the execute bit a search of PATH would pass the script by.
    chmod(program().c_str(), 0755);
    if (const char* path = std::getenv("PATH")) saved_path_ = path;
    // The stub's folder goes first, so it is found before any other KavoDisplay on PATH.
    setenv("PATH", (folder_.path() + "/bin:" + saved_path_).c_str(), 1);
    setenv("KAVO_STUB_RECORD", record().c_str(), 1);
    // Set on purpose, so that its absence from the record shows that the launcher took it out of
    // the child's environment.
    setenv("LD_LIBRARY_PATH", "/nonexistent-kavo-test", 1);
  }
  ~stub_application() {
    setenv("PATH", saved_path_.c_str(), 1);
    unsetenv("KAVO_STUB_RECORD");
    unsetenv("LD_LIBRARY_PATH");
  }
  std::string program() const { return folder_.path() + "/bin/KavoDisplay"; }
  std::string record() const { return folder_.path() + "/record.json"; }

 private:
  // Members are destroyed after the destructor's body, so PATH has stopped naming this folder by
  // the time it goes.
  test::temp_dir folder_;
  std::string saved_path_;
};

// Children of this process that are still there (running or not yet reaped).
int children() {
  // Scans /proc for processes whose parent is this one. A child that has exited keeps its entry
  // until it is reaped, so zombies count as well.
  int count = 0;
  const std::string me = std::to_string(getpid());
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    // Entries that are no process, and processes that end during the scan, give no text and are
    // skipped below for want of a bracket.
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    std::getline(stat, text);
    // The command name stands in brackets and may itself hold spaces or brackets, so fields are
    // counted from the last one: "12 (a) b) S 77" leaves "S 77", state and then parent.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    std::string state;
    std::string parent;
    fields >> state >> parent;
    count += parent == me ? 1 : 0;
  }
  return count;
}

// Null both for a value that is no object and for a missing key. The result points into `object`,
// which must outlive it.
const JSON* member(const JSON& object, const std::string& key) {
  if (object.type != JSON::Class::Object) return nullptr;
  const auto found = object.value.object->find(key);
  return found == object.value.object->end() ? nullptr : &found->second;
}

using change_case = std::tuple<const char*, reason_case, edit_case>;

class parameter_change : public ::testing::TestWithParam<change_case> {};

// Runs 24 combinations: 2 hosts, 3 reasons and 4 edits. What to expect is worked out from the
// parameters, and each run checks both effects, the one due and the one that must stay away.
TEST_P(parameter_change, acts_only_on_the_users_edits) {
  const auto& [host_name, reason, change] = GetParam();
  const std::string installed = std::string(KAVO_INSTALL_BINDIR) + "/KavoDisplay";
  KAVO_REQUIRE_PREREQUISITE(access(installed.c_str(), F_OK) != 0, "no KavoDisplay installed at " + installed,
                            "the launcher would start it instead of the test's stand-in");
  // Declared before the plug-in, so it is destroyed after it and the changed environment covers
  // the plug-in's whole life.
  stub_application stub;
  test::loaded_plugin plugin(host_name);
  ASSERT_EQ(plugin.failure, "");
  // A saved CPU mode, so that saving GPU shows as a change.
  if (change.what == edit::mode_to_gpu) plugin.home.write_config("mode=CPU\n");
  // Read after the preset above, so a difference later can come only from what follows.
  const std::string before = kavo::test::file_contents(plugin.home.config_path());

  OfxStatus status = kOfxStatOK;
  switch (change.what) {
    // Choice 1 is CPU and choice 0 is GPU.
    case edit::mode_to_cpu: status = plugin.effect->set_choice("DisplayCpuGpuMode", 1, reason.reason); break;
    case edit::mode_to_gpu: status = plugin.effect->set_choice("DisplayCpuGpuMode", 0, reason.reason); break;
    case edit::open_app: status = plugin.effect->press("DisplayOpenApp", reason.reason); break;
    case edit::texture_sharing: status = plugin.effect->set_boolean("UseTextureSharing", true, reason.reason); break;
  }
  // An edit that is to be ignored must still be answered with OK.
  EXPECT_EQ(status, kOfxStatOK);

  // Compared as a string, since comparing two const char* would compare addresses.
  const bool user = std::string(reason.reason) == kOfxChangeUserEdited;
  // True for 2 of the 24 combinations: a mode edit by the user in the publishing host. The same
  // edit in the other host must leave the file alone.
  const bool saves = user && std::string(host_name) == test::publishing_host &&
                     (change.what == edit::mode_to_cpu || change.what == edit::mode_to_gpu);
  const std::string after = kavo::test::file_contents(plugin.home.config_path());
  if (saves) {
    EXPECT_EQ(saved_mode(after), change.what == edit::mode_to_cpu ? "CPU" : "GPU");
    const auto messages = plugin.host.messages();
    // An assertion, because the lines below index the first message.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, kOfxMessageMessage);
    EXPECT_EQ(messages[0].id, "");
    EXPECT_EQ(messages[0].text, restart_text);
  } else {
    EXPECT_EQ(after, before);
    EXPECT_TRUE(plugin.host.messages().empty());
  }

  // Unlike saving, launching does not depend on the host, so both hosts must start the
  // application.
  const bool launches = user && change.what == edit::open_app;
  if (launches) {
    // A guard against a hang only: a Python start on a loaded machine has taken over 10 s.
    ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(stub.record()); }, 60s))
        << "the stand-in application did not start";
    const JSON record = JSON::Load(kavo::test::file_contents(stub.record()));
    const JSON* argv = member(record, "argv");
    ASSERT_TRUE(argv != nullptr && argv->type == JSON::Class::Array);
    ASSERT_EQ(argv->value.list->size(), 2u);
    bool ok = false;
    // The kernel hands a script's interpreter the path it was run by, so this shows that the stub
    // itself was started.
    EXPECT_EQ((*argv->value.list)[0].ToString(ok), stub.program());
    EXPECT_EQ((*argv->value.list)[1].ToString(ok), "connect");
    const JSON* fds = member(record, "fds");
    ASSERT_TRUE(fds != nullptr && fds->type == JSON::Class::Array);
    // Only standard input, output and error may be open; a fourth entry would be a descriptor
    // leaked from the host.
    ASSERT_EQ(fds->value.list->size(), 3u) << kavo::test::file_contents(stub.record());
    for (int64_t fd = 0; fd < 3; ++fd) EXPECT_EQ((*fds->value.list)[static_cast<size_t>(fd)].value.integer, fd);
    // The application must lead a session of its own, and neither loader variable may reach it.
    for (const char* key : {"session_leader", "ld_library_path", "ld_preload"}) {
      const JSON* flag = member(record, key);
      ASSERT_TRUE(flag != nullptr && flag->type == JSON::Class::Boolean) << key;
      EXPECT_EQ(flag->value.boolean, std::string(key) == "session_leader") << key;
    }
    // The host is left no child to reap.
    EXPECT_TRUE(test::wait_until([] { return children() == 0; }, 5s)) << children() << " children left";
  } else {
    // A start that must not happen gives nothing to wait for, so the test allows a fixed time for
    // a wrong one to show.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(std::filesystem::exists(stub.record())) << "the application was started";
  }
}

INSTANTIATE_TEST_SUITE_P(edits, parameter_change,
                         ::testing::Combine(::testing::Values(test::publishing_host, test::other_host),
                                            ::testing::Values(reason_case{"user", kOfxChangeUserEdited},
                                                              reason_case{"plugin", kOfxChangePluginEdited},
                                                              reason_case{"time", kOfxChangeTime}),
                                            ::testing::Values(edit_case{"mode_to_cpu", edit::mode_to_cpu},
                                                              edit_case{"mode_to_gpu", edit::mode_to_gpu},
                                                              edit_case{"open_app", edit::open_app},
                                                              edit_case{"texture_sharing", edit::texture_sharing})),
                         [](const auto& test_info) {
                           const bool publishing = std::string(std::get<0>(test_info.param)) == test::publishing_host;
                           // Gives names such as "publishing_user_mode_to_cpu"; gtest needs each
                           // to be unique.
                           return std::string(publishing ? "publishing" : "other") + "_" +
                                  std::get<1>(test_info.param).name + "_" + std::get<2>(test_info.param).name;
                         });

}  // namespace
