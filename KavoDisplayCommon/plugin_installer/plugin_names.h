#pragma once
// The names the installer, its helper and the OpenFX hosts agree on. The plug-in folder is the OpenFX
// standard location on Linux, where every host looks; the helper has it compiled in, so nothing its
// caller passes can make it write anywhere else.
namespace kd::plugin_names {

inline constexpr const char* ofx_dir = "/usr/OFX/Plugins/";
inline constexpr const char* bundle = "KavoDisplayConnect.ofx.bundle";
inline constexpr const char* backup = "KavoDisplayConnect.ofx.bundle.backup";
// Held with flock by every update, so two updates (two starts, or a start and a reinstall) never meet on
// the backup name.
inline constexpr const char* lock_file = ".KavoDisplayConnect.ofx.bundle.lock";
// The fresh copy's folder, beside the installed bundle so that the final step is a rename within one
// file system; the last six characters are made fresh for each update.
inline constexpr const char* copy_prefix = ".KavoDisplayConnect.ofx.bundle.";
inline constexpr const char* version_path = "Contents/Resources/version.txt";
inline constexpr const char* binary_path = "Contents/Linux-x86-64/KavoDisplayConnect.ofx";
inline constexpr const char* helper_program = "kavo-plugin-install";

}  // namespace kd::plugin_names
