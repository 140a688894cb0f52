/*
 * Checks the tool's arguments one after another and writes them into command_options. The first
 * bad value stops the reading with a message in `error`; options handled before it are already
 * written, so after a false return the struct is only partly filled. Words with a fixed set of
 * choices are looked up in small tables that give the OpenFX depth name or the extension constant.
 */
#include "tools/ofx_host/command_options.h"

#include <cstdio>
#include <cstdlib>

#include "tools/ofx_host/frame_rate.h"
#include "tools/ofx_host/property_schema.h"

namespace kavo::ofx_host {
namespace {

bool parse_image_size(const std::string& text, int& width, int& height) {
  // The extra %c catches trailing text: "1920x1080" converts 2 fields and passes, "1920x1080p"
  // converts 3 and "1920" only 1, so both are refused. The size limits are tested only after both
  // numbers have been read.
  char rest = 0;
  return std::sscanf(text.c_str(), "%dx%d%c", &width, &height, &rest) == 2 && width > 0 && height > 0 &&
         width <= 16384 && height <= 16384;
}

}  // namespace

const char* const command_usage =
    "kavo-ofx-host --bundle PATH [--host-name NAME] [--size WxH] [--fps RATE] [--frames COUNT]\n"
    "              [--pattern bars|card] [--depth BITS] [--clip-depth 8|16|float] [--gpu-render on|off]\n"
    "              [--without-suite NAME] [--without-extension opencl|cuda|metal|thumbnail|eye]\n"
    "              [--check-output] [--render-log PATH] [--log PATH]\n"
    "Loads the OpenFX bundle and renders COUNT frames (default: until stopped) through its effect at RATE\n"
    "frames per second (default 25, size 1920x1080), in RGBA of the clip depth (default float): the moving\n"
    "colour bars (bars, the default) or a still card of known patches (card), each value a code of BITS\n"
    "bits (1-16, default 10). Then it destroys the instance and unloads. The host presents itself as NAME\n"
    "(default DaVinciResolve) with the GPU render extensions (default on); --without-suite withholds one\n"
    "suite by its OpenFX name, --without-extension the properties of one extension or host feature.\n"
    "SIGUSR1 pauses rendering with the plug-in loaded, SIGUSR2 resumes; SIGINT and SIGTERM stop.\n"
    "--check-output compares the effect's output with the source image every frame, prints each frame\n"
    "that differs and then exits with 1. --render-log writes one line per rendered frame: its index and\n"
    "the CLOCK_MONOTONIC nanoseconds of its render call.";

namespace {

// One row type serves both tables: depth rows leave `extension` at 0, and extension rows leave
// `depth` null.
struct named_value {
  const char* name;
  const char* depth;
  unsigned extension;
};

constexpr named_value clip_depths[] = {
    {"8", kOfxBitDepthByte, 0}, {"16", kOfxBitDepthShort, 0}, {"float", kOfxBitDepthFloat, 0}};
constexpr named_value extensions[] = {{"opencl", nullptr, opencl_render},
                                      {"cuda", nullptr, cuda_render},
                                      {"metal", nullptr, metal_render},
                                      {"thumbnail", nullptr, clip_thumbnail},
                                      {"eye", nullptr, eye_to_render}};

// The array reference lets the compiler deduce the table's length. Matching is exact, so "Float"
// is not found and gives null; a hit points into the constant table and stays valid.
template <size_t Count>
const named_value* find_named(const named_value (&table)[Count], const std::string& name) {
  for (const named_value& entry : table)
    if (name == entry.name) return &entry;
  return nullptr;
}

}  // namespace

bool read_command_options(const tools::tool_args& args, command_options& options, std::string& error) {
  options.bundle = args.text("bundle", "");
  if (options.bundle.empty()) {
    error = "--bundle PATH is needed";
    return false;
  }
  // The present value serves as the fallback, so a name set by the caller survives when the option
  // is absent.
  options.host_name = args.text("host-name", options.host_name);
  const std::string gpu = args.text("gpu-render", "on");
  if (gpu != "on" && gpu != "off") {
    error = "--gpu-render takes on or off";
    return false;
  }
  options.gpu_render = gpu == "on";
  const named_value* clip_depth = find_named(clip_depths, args.text("clip-depth", "float"));
  if (clip_depth == nullptr) {
    error = "--clip-depth takes 8, 16 or float";
    return false;
  }
  options.clip_depth = clip_depth->depth;
  options.without_suite = args.text("without-suite", "");
  // When the option is absent, without_extensions keeps its present value. The argument map holds
  // one value per name, so of several --without-extension options the last one counts.
  if (args.has("without-extension")) {
    const named_value* extension = find_named(extensions, args.text("without-extension", ""));
    if (extension == nullptr) {
      error = "--without-extension takes opencl, cuda, metal, thumbnail or eye";
      return false;
    }
    options.without_extensions = extension->extension;
  }
  if (!parse_image_size(args.text("size", "1920x1080"), options.width, options.height)) {
    error = "--size takes WxH, each 1-16384";
    return false;
  }
  // Read as a real number so that a rate such as 23.976 can be given, which number() would refuse.
  options.fps = render_rate(std::strtod(args.text("fps", "25").c_str(), nullptr));
  options.frames = args.number("frames", -1);
  const auto pattern = source_kind_named(args.text("pattern", "bars"));
  if (!pattern) {
    error = "--pattern takes bars or card";
    return false;
  }
  options.pattern = *pattern;
  // Stays a long long until the range is checked; narrowed first, 4294967304 would commonly turn
  // into 8 and pass.
  const long long depth = args.number("depth", 10);
  if (depth < min_source_depth || depth > max_source_depth) {
    error = "--depth takes 1-16 bits";
    return false;
  }
  options.depth = static_cast<int>(depth);
  options.check_output = args.has("check-output");
  options.render_log = args.text("render-log", "");
  // has() tells an absent option, which is allowed, from one given without a path.
  if (args.has("render-log") && options.render_log.empty()) {
    error = "--render-log needs a PATH";
    return false;
  }
  return true;
}

}  // namespace kavo::ofx_host
