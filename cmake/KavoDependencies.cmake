# Every dependency comes from Debian's archive (scripts/packages.txt); nothing is downloaded by the build.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(fmt 9 REQUIRED)
find_package(spdlog 1.10 REQUIRED)
find_package(utf8cpp REQUIRED)
find_package(cppzmq REQUIRED)
pkg_check_modules(MODP_BASE64 REQUIRED IMPORTED_TARGET stringencoders)

if(KAVO_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(KAVO_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
find_program(KAVO_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
# Dear ImGui 1.86: the static libimgui.a with the library's stock backends (pkg-config pulls in stb).
pkg_check_modules(KAVO_IMGUI REQUIRED IMPORTED_TARGET imgui)
