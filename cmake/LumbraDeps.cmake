# The dependencies no package registry here carries, read from one folder,
# LUMBRA_DEPS_DIR: the CLAP headers every target builds against, and for the
# VST3 modules clap-wrapper and the VST3 SDK. The build never writes into
# the folder and copies none of it into the tree (clap-wrapper is built from
# a mended copy in the build folder, see cmake/LumbraVst3.cmake); nothing is
# downloaded during a build.
#
# Without -DLUMBRA_DEPS_DIR the folder is the one scripts/deps names (the
# environment's LUMBRA_DEPS_DIR, else ../shared/deps beside the checkout,
# else build/deps, which scripts/deps --fetch makes).
#
# This is the one check of the folder. Configure stops when it lacks a file
# the build reads (the VST3 side's only with LUMBRA_VST3), or when the table
# of its README.md records another commit for one of the folders the build
# reads than cmake/pins.txt pins. The check reads what the folder says of
# itself: it does not hash the files against the pinned commits. A folder
# whose README.md records no commit for a part gets a warning that the part
# was not compared.
#
#   lumbra_clap   interface target: the CLAP 1.2.10 headers, as <clap/clap.h>
if(NOT DEFINED CACHE{LUMBRA_DEPS_DIR})
  execute_process(COMMAND "${PROJECT_SOURCE_DIR}/scripts/deps" OUTPUT_VARIABLE lumbra_deps_found
    ERROR_VARIABLE lumbra_deps_error RESULT_VARIABLE rc
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${lumbra_deps_error}\n(or give -DLUMBRA_DEPS_DIR=<folder with clap/, clap-wrapper/ and vst3sdk/>)")
  endif()
  set(LUMBRA_DEPS_DIR "${lumbra_deps_found}" CACHE PATH
    "Folder of the pinned dependencies (clap/, clap-wrapper/, vst3sdk/)")
endif()
get_filename_component(LUMBRA_DEPS_DIR "${LUMBRA_DEPS_DIR}" ABSOLUTE)

# The files that show a part is there.
set(lumbra_deps_parts clap/include/clap/clap.h)
if(LUMBRA_VST3)
  list(APPEND lumbra_deps_parts clap-wrapper/CMakeLists.txt vst3sdk/CMakeLists.txt
    vst3sdk/pluginterfaces/base/funknown.h vst3sdk/base/source/fobject.h
    vst3sdk/public.sdk/source/main/pluginfactory.cpp)
endif()
foreach(part ${lumbra_deps_parts})
  if(NOT EXISTS "${LUMBRA_DEPS_DIR}/${part}")
    set(hint "")
    if(NOT part MATCHES "^clap/")
      set(hint "; or configure with -DLUMBRA_VST3=OFF to build the CLAP modules alone")
    endif()
    message(FATAL_ERROR "LUMBRA_DEPS_DIR=${LUMBRA_DEPS_DIR} has no ${part}: give "
      "-DLUMBRA_DEPS_DIR=<folder with clap/, clap-wrapper/ and vst3sdk/> (scripts/setup provides one)${hint}")
  endif()
endforeach()

# The commits: each row "| `<folder>/` | ... <commit> ... |" of the folder's
# README.md against the pin of that folder.
set(lumbra_pins_file "${CMAKE_CURRENT_LIST_DIR}/pins.txt")
set(lumbra_deps_record "${LUMBRA_DEPS_DIR}/README.md")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${lumbra_pins_file}")
set(lumbra_deps_rows "")
if(EXISTS "${lumbra_deps_record}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${lumbra_deps_record}")
  file(STRINGS "${lumbra_deps_record}" lumbra_deps_rows REGEX "^\\| `[^`]+/` \\|")
endif()
string(REPEAT "[0-9a-f]" 40 lumbra_commit_pattern)
file(STRINGS "${lumbra_pins_file}" lumbra_pins REGEX "^[^#]")
set(lumbra_deps_checked "")
foreach(pin ${lumbra_pins})
  if(NOT pin MATCHES "^([^ ]+) +([^ ]+) +(${lumbra_commit_pattern})$")
    message(FATAL_ERROR "cmake/pins.txt: \"${pin}\" is not \"<folder> <repository> <commit>\"")
  endif()
  set(folder "${CMAKE_MATCH_1}")
  set(commit "${CMAKE_MATCH_3}")
  set(read OFF)
  foreach(part ${lumbra_deps_parts})
    string(FIND "${part}" "${folder}/" at)
    if(at EQUAL 0)
      set(read ON)
    endif()
  endforeach()
  if(NOT read)
    continue()
  endif()
  set(recorded "")
  foreach(row ${lumbra_deps_rows})
    string(FIND "${row}" "| `${folder}/` |" at)
    if(at EQUAL 0)
      string(REGEX MATCH "${lumbra_commit_pattern}" recorded "${row}")
    endif()
  endforeach()
  if(recorded STREQUAL "")
    message(WARNING "LUMBRA_DEPS_DIR=${LUMBRA_DEPS_DIR} records no commit for ${folder}/ (a row of the table "
      "in its README.md): not compared with its pin ${commit} (cmake/pins.txt)")
  elseif(NOT recorded STREQUAL commit)
    message(FATAL_ERROR "LUMBRA_DEPS_DIR=${LUMBRA_DEPS_DIR} holds ${folder}/ at ${recorded} (its README.md), "
      "but the build is pinned to ${commit} (cmake/pins.txt): give -DLUMBRA_DEPS_DIR=<a folder at the pinned "
      "commits> (scripts/deps --fetch fetches them into build/deps where no folder lies beside the checkout)")
  else()
    list(APPEND lumbra_deps_checked ${folder})
  endif()
endforeach()
if(lumbra_deps_checked)
  list(JOIN lumbra_deps_checked ", " lumbra_deps_checked)
  message(STATUS "Dependency folder ${LUMBRA_DEPS_DIR}: ${lumbra_deps_checked} at the pinned commits")
endif()

add_library(lumbra_clap INTERFACE)
target_include_directories(lumbra_clap INTERFACE "${LUMBRA_DEPS_DIR}/clap/include")
