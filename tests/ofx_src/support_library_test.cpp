// The support library against the test host's suites, in this process: texts reach the host as they
// are, exceptions stop at the action's C boundary as statuses, optional properties read as defaults,
// and CPU renders are cut into bands by the window's size.
#include <gtest/gtest.h>

#include <fstream>
#include <new>
#include <stdexcept>
#include <string>

#include "OFX/api/ofx_host_extensions.h"
#include "OFX/api/ofx_message_suite.h"
#include "OFX/support/ofx_arguments.h"
#include "OFX/support/ofx_exceptions.h"
#include "OFX/support/ofx_image_effect.h"
#include "OFX/support/ofx_image_processor.h"
#include "OFX/support/ofx_params.h"
#include "OFX/support/ofx_plugin_factory.h"
#include "OFX/support/ofx_suites.h"
#include "tests/support/temp_dir.h"
#include "tools/ofx_host/host_objects.h"

namespace {
using namespace kavo;

// The support library bound to one in-process test host for the test's duration.
class bound_host {
 public:
  // The library gets the address of `state.ofx`, so `state` must exist first, and `setHost` comes
  // before `fetchSuites`, which asks that host. The result is kept in `status` because an ASSERT
  // cannot be used in a constructor; each test asserts it before going on.
  explicit bound_host(ofx_host::host_settings settings = {}) : state(std::move(settings)) {
    OFX::setHost(&state.ofx);
    status = OFX::fetchSuites();
  }
  // The body runs before `state` is destroyed, so the library lets go of its suites and host
  // pointer while both still exist.
  ~bound_host() {
    OFX::clearSuites();
    OFX::setHost(nullptr);
  }
  ofx_host::host_state state{ofx_host::host_settings{}};
  OfxStatus status;
};

// The inherited constructors let a test wrap a host handle directly; the empty render is enough,
// as only messages are sent through it.
class probe_effect final : public OFX::ImageEffect {
 public:
  using OFX::ImageEffect::ImageEffect;
  void render(const OFX::RenderArguments&) override {}
};

class support_messages : public ::testing::TestWithParam<bool> {};

// A text with "%" in it would be a format with missing arguments if it were passed as the format.
TEST_P(support_messages, reach_the_host_as_written) {
  ofx_host::host_settings settings;
  settings.message_suite_v2 = GetParam();
  bound_host host(settings);
  ASSERT_EQ(host.status, kOfxStatOK);
  // Declared after `host`, so it is destroyed before the state it points to.
  ofx_host::host_effect effect(&host.state, true);
  probe_effect probe(effect.handle());
  // A formatting pass could not leave this text intact: "% o", "%s", "%d" and "%n" would each take
  // an argument that was not passed, and "%%" would shrink to a single "%".
  const std::string text = "100% of %s frames, %d%% %n done";
  EXPECT_EQ(probe.sendMessage(OFX::Message::eMessageError, "kavo.id", text), kOfxStatOK);
  EXPECT_EQ(probe.setPersistentMessage(OFX::Message::eMessageWarning, "", text), kOfxStatOK);
  // Fatal, since the lines below index both entries.
  ASSERT_EQ(host.state.messages.size(), 2u);
  EXPECT_EQ(host.state.messages[0].type, kOfxMessageError);
  EXPECT_EQ(host.state.messages[0].id, "kavo.id");
  EXPECT_EQ(host.state.messages[0].text, text);
  EXPECT_EQ(host.state.messages[1].type, kOfxMessageWarning);
  EXPECT_EQ(host.state.messages[1].text, text);
  // Without version 2 the persistent message still reaches the host, as a one-off.
  EXPECT_EQ(host.state.messages[1].persistent, GetParam());
}

INSTANTIATE_TEST_SUITE_P(message_suite, support_messages, ::testing::Values(true, false),
                         [](const auto& test_info) { return test_info.param ? "version_2" : "version_1_only"; });

// Only describe is sent to this factory, and it ends however `fail_` ends; the null instance is
// therefore not used.
class throwing_factory final : public OFX::PluginFactoryHelper<throwing_factory> {
 public:
  explicit throwing_factory(void (*fail)()) : PluginFactoryHelper("org.example.throwing", 1, 0), fail_(fail) {}
  void describe(OFX::ImageEffectDescriptor&) override { fail_(); }
  void describeInContext(OFX::ImageEffectDescriptor&, OFX::ContextEnum) override {}
  OFX::ImageEffect* createInstance(OfxImageEffectHandle, OFX::ContextEnum) override { return nullptr; }

 private:
  void (*fail_)();
};

// One way for describe to end, and the status `mainEntry` must return for it. `fail` is a plain
// function pointer, so only lambdas without captures fit.
struct failure_case {
  const char* name;
  void (*fail)();
  OfxStatus status;
};

class action_boundary : public ::testing::TestWithParam<failure_case> {};

// The library's own diagnostics name the action and what ended it, in the file of OFX_PLUGIN_LOGFILE.
TEST_P(action_boundary, turns_every_exception_into_a_status) {
  test::temp_dir folder;
  // Set before the library is bound, replacing any inherited value. The folder is new for each
  // case, so the log holds that case's lines alone.
  setenv("OFX_PLUGIN_LOGFILE", folder.file("support.log").c_str(), 1);
  bound_host host;
  ASSERT_EQ(host.status, kOfxStatOK);
  ofx_host::host_effect descriptor(&host.state, false);
  throwing_factory factory(GetParam().fail);
  EXPECT_EQ(OFX::mainEntry(factory, kOfxActionDescribe, descriptor.handle(), nullptr, nullptr), GetParam().status);
  unsetenv("OFX_PLUGIN_LOGFILE");
  // If nothing was logged, the file may be empty or absent; `line` stays "" either way.
  std::ifstream log(folder.file("support.log"));
  std::string line;
  std::getline(log, line);
  // Success must log nothing. For a failure, `rfind` with position 0 can match only at the start,
  // which makes it a prefix test.
  if (GetParam().status == kOfxStatOK)
    EXPECT_EQ(line, "");
  else
    EXPECT_EQ(line.rfind("OfxActionDescribe ", 0), 0u) << line;
}

// `throw 7` has no std::exception base, so it needs a catch-all. The last row is the control:
// nothing thrown, kOfxStatOK and an empty log.
INSTANTIATE_TEST_SUITE_P(
    failures, action_boundary,
    ::testing::Values(failure_case{"suite_status", [] { OFX::throwSuiteStatusException(kOfxStatErrValue); },
                                   kOfxStatErrValue},
                      failure_case{"out_of_memory", [] { throw std::bad_alloc(); }, kOfxStatErrMemory},
                      failure_case{"standard_exception", [] { throw std::runtime_error("broken"); }, kOfxStatFailed},
                      failure_case{"anything_else", [] { throw 7; }, kOfxStatFailed},
                      failure_case{"nothing", [] {}, kOfxStatOK}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(support_arguments, optional_properties_read_as_defaults) {
  bound_host host;
  ASSERT_EQ(host.status, kOfxStatOK);
  ofx_host::property_set in;
  in.define(kOfxPropTime, 12.0);
  // The order is x1, y1, x2, y2, so x2 is 30.
  in.define(kOfxImageEffectPropRenderWindow, std::vector<int>{1, 2, 30, 40});
  OFX::RenderArguments args = OFX::readRenderArguments(OFX::PropertySet(in.handle()));
  EXPECT_EQ(args.time, 12.0);
  EXPECT_EQ(args.renderWindow.x2, 30);
  EXPECT_EQ(args.fieldToRender, OFX::eFieldNone);
  EXPECT_FALSE(args.isEnabledOpenCLRender);
  EXPECT_EQ(args.eyeToRender, 0);
  // Eye 0 is both the default and a value a host may send; only this flag tells the two apart.
  EXPECT_FALSE(args.eyeToRenderProvided);
  in.define(kOfxImageEffectPropEyeToRender, 1);
  args = OFX::readRenderArguments(OFX::PropertySet(in.handle()));
  EXPECT_EQ(args.eyeToRender, 1);
  EXPECT_TRUE(args.eyeToRenderProvided);
  // The time is required: without it the render action fails with the suite's status.
  ofx_host::property_set empty;
  EXPECT_THROW(OFX::readRenderArguments(OFX::PropertySet(empty.handle())), OFX::Exception::Suite);
}

// A host that answers every value read with an error, as one that keeps no values for choice and
// boolean parameters does: the render reads the parameter's default instead of failing.
OfxHost refusing_values_host{};
// `fetch_with_refused_values` is a plain function without state of its own, so it finds the real
// host here. It must be set before `fetchSuites` runs.
const OfxHost* host_behind_refusal = nullptr;

// Neither refusal touches the caller's output arguments, so a correct value can only come from the
// default.
OfxStatus refuse_value(OfxParamHandle, ...) { return kOfxStatErrMissingHostFeature; }
OfxStatus refuse_value_at_time(OfxParamHandle, OfxTime, ...) { return kOfxStatErrMissingHostFeature; }

// Other suites, and a null answer, pass through unchanged. The parameter suite is copied and only
// its two read functions are replaced, so defining parameters and fetching handles still reach the
// real host. The copy is static because the caller goes on using the pointer after the return.
const void* fetch_with_refused_values(OfxPropertySetHandle host, const char* name, int version) {
  const void* suite = host_behind_refusal->fetchSuite(host, name, version);
  if (suite == nullptr || std::string(name) != kOfxParameterSuite) return suite;
  static OfxParameterSuiteV1 refusing;
  refusing = *static_cast<const OfxParameterSuiteV1*>(suite);
  refusing.paramGetValue = refuse_value;
  refusing.paramGetValueAtTime = refuse_value_at_time;
  return &refusing;
}

TEST(support_parameters, a_refused_value_read_gives_the_default_and_is_logged_once) {
  test::temp_dir folder;
  setenv("OFX_PLUGIN_LOGFILE", folder.file("support.log").c_str(), 1);
  // `bound_host` would bind the library to the real host; here it must see the wrapper, so binding
  // and unbinding are done by hand.
  ofx_host::host_state state{ofx_host::host_settings{}};
  host_behind_refusal = &state.ofx;
  refusing_values_host = state.ofx;
  refusing_values_host.fetchSuite = fetch_with_refused_values;
  OFX::setHost(&refusing_values_host);
  ASSERT_EQ(OFX::fetchSuites(), kOfxStatOK);
  ofx_host::host_effect descriptor(&state, false);
  OfxParamSetHandle params = nullptr;
  ASSERT_EQ(OFX::imageEffectSuite().getParamSet(descriptor.handle(), &params), kOfxStatOK);
  OfxPropertySetHandle props = nullptr;
  ASSERT_EQ(OFX::parameterSuite().paramDefine(params, kOfxParamTypeChoice, "scaling", &props), kOfxStatOK);
  // A default of 2 cannot be mistaken for a zero-initialised result.
  ASSERT_EQ(OFX::propertySuite().propSetInt(props, kOfxParamPropDefault, 0, 2), kOfxStatOK);
  OfxParamHandle handle = nullptr;
  ASSERT_EQ(OFX::parameterSuite().paramGetHandle(params, "scaling", &handle, nullptr), kOfxStatOK);

  const OFX::ChoiceParam scaling("scaling", handle, props);
  // Three reads, at two times and through both functions, are all refused, yet they may leave only
  // one log line.
  EXPECT_EQ(scaling.getValueAtTime(0.0), 2);
  EXPECT_EQ(scaling.getValueAtTime(1.0), 2);
  EXPECT_EQ(scaling.getValue(), 2);
  OFX::clearSuites();
  OFX::setHost(nullptr);
  unsetenv("OFX_PLUGIN_LOGFILE");

  std::ifstream log(folder.file("support.log"));
  std::string first, second;
  std::getline(log, first);
  // The first refused read was `getValueAtTime`, but the line names `getValue`.
  EXPECT_NE(first.find("Param::getValue scaling"), std::string::npos) << first;
  EXPECT_FALSE(std::getline(log, second)) << "logged again: " << second;
}

struct band_case {
  OfxRectI window;
  unsigned cpus;
  unsigned bands;
};

class cpu_bands : public ::testing::TestWithParam<band_case> {};

// Besides the count, the bands must tile the window: each starts at the row where the previous one
// ended, spans the full width, and the last ends at y2. A gap or an overlap breaks the chain.
TEST_P(cpu_bands, one_per_cpu_and_no_more_than_the_window_affords) {
  const band_case& c = GetParam();
  const unsigned count = OFX::ImageProcessor::bandCount(c.window, c.cpus);
  EXPECT_EQ(count, c.bands);
  int next_row = c.window.y1;
  for (unsigned i = 0; i < count; ++i) {
    const OfxRectI band = OFX::ImageProcessor::band(c.window, i, count);
    EXPECT_EQ(band.y1, next_row);
    EXPECT_EQ(band.x1, c.window.x1);
    EXPECT_EQ(band.x2, c.window.x2);
    next_row = band.y2;
  }
  EXPECT_EQ(next_row, c.window.y2);
}

// The rows cover different limits: 1920x1080 gets all 8 CPUs, 64x36 is too small to split, and
// 8192x3 stops at its 3 rows. The window from (-7, 5) to (57, 133) is 64x128 and gets 2 bands, an
// empty window still gets one, and 7 rows over 3 bands do not divide evenly.
INSTANTIATE_TEST_SUITE_P(windows, cpu_bands,
                         ::testing::Values(band_case{{0, 0, 1920, 1080}, 8, 8}, band_case{{0, 0, 64, 36}, 8, 1},
                                           band_case{{-7, 5, 57, 133}, 8, 2}, band_case{{0, 0, 8192, 3}, 8, 3},
                                           band_case{{0, 0, 1920, 1080}, 1, 1}, band_case{{0, 0, 0, 0}, 8, 1},
                                           band_case{{0, 0, 1921, 7}, 3, 3}),
                         [](const auto& test_info) {
                           // Named by size, not corners, because a minus sign is not allowed in a
                           // test name: the window starting at -7 becomes "64x128_on_8_cpus". The
                           // CPU count keeps the two 1920x1080 rows apart.
                           const OfxRectI& w = test_info.param.window;
                           return std::to_string(w.x2 - w.x1) + "x" + std::to_string(w.y2 - w.y1) + "_on_" +
                                  std::to_string(test_info.param.cpus) + "_cpus";
                         });

}  // namespace
