# The Debian package (scripts/package.sh): cpack -G DEB over the install rules, laid out under /usr.
# Its Depends are what dpkg-shlibdeps finds for the shipped binaries plus what they read or load only at
# run time: the UI's faces, xdg-open, the OpenCL ICD loader the plug-in opens, the OpenGL and EGL
# libraries the window layer and the plug-in open, pkexec for the plug-in installer's helper, and the
# certificate authorities the update check's https needs (libcurl only recommends them, and an install
# without recommends would fail every check). The sound server's client library (libpulse0) is linked,
# so dpkg-shlibdeps names it.
include(GNUInstallDirs)
set(KAVO_PACKAGE_NAME kavodisplay)
set(package_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${KAVO_PACKAGE_NAME})

# The changelog goes out compressed and without a time stamp in the gzip header, so builds of the same
# sources give the same file.
set(package_changelog ${CMAKE_BINARY_DIR}/package/changelog)
configure_file(${PROJECT_SOURCE_DIR}/resources/package/changelog.in ${package_changelog} @ONLY)
find_program(KAVO_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${package_changelog}.gz
                   COMMAND ${KAVO_GZIP} -9nkf ${package_changelog}
                   DEPENDS ${package_changelog} VERBATIM)
add_custom_target(kavo_package_changelog ALL DEPENDS ${package_changelog}.gz)
install(FILES ${PROJECT_SOURCE_DIR}/resources/package/copyright ${package_changelog}.gz DESTINATION ${package_doc_dir})
install(FILES ${PROJECT_SOURCE_DIR}/resources/package/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${KAVO_PACKAGE_NAME})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KAVO_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "KavoDisplay developers <kavodisplay@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Reference monitor for colour grading")
# The long description, below the summary line; CPack indents each line.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "KavoDisplay shows the frames of a grading application full screen on a\n"
       "chosen monitor, through a user LUT and the screen's colour profile, with\n"
       "the grading application's audio. The KavoDisplayConnect OpenFX plug-in\n"
       "sends the frames. kavo-frame-pub, kavo-frame-sub and kavo-ofx-host are\n"
       "command-line tools that publish, receive and render test frames.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(KAVO_PACKAGE_FILE
    ${CPACK_PACKAGE_DIRECTORY}/${KAVO_PACKAGE_NAME}_${PROJECT_VERSION}_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.deb)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-liberation, fonts-wqy-microhei, xdg-utils, ocl-icd-libopencl1, libgl1, libegl1, libglx0, pkexec, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
