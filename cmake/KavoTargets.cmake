# Helpers that give every target of the project the same warnings and include root.
# Each source folder is one static library whose sources are the folder's .cpp files (subfolders included),
# so adding a file to a folder needs no edit of a shared list.

set(KAVO_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused
                  -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough)

function(kavo_target_defaults target)
  target_compile_options(${target} PRIVATE ${KAVO_WARNINGS})
  if(KAVO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# kavo_folder_library(<name> [EXCLUDE <regex>] LINKS <targets...>)
function(kavo_folder_library name)
  cmake_parse_arguments(ARG "" "EXCLUDE" "LINKS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(NOT sources)
    # A folder whose first file has not landed yet still gives its dependants a target to link.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LINKS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  kavo_target_defaults(${name})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
endfunction()

# kavo_tool(<name> <sources...> LINKS <targets...>)
function(kavo_tool name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  kavo_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS})
endfunction()

# kavo_add_subfolders([<names...>]): add_subdirectory for each named subfolder (every subfolder when none
# is named) that holds a CMakeLists.txt, so a folder of libraries grows without edits to its parent.
function(kavo_add_subfolders)
  set(names ${ARGN})
  if(NOT names)
    file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT children)
    set(names ${children})
  endif()
  foreach(name IN LISTS names)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/CMakeLists.txt)
      add_subdirectory(${name})
    endif()
  endforeach()
endfunction()
