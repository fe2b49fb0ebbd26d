# The engine list of instruments/engines.h as CMake lists, read from the
# header's lines so that the build and the code share one list:
#   LUMBRA_ENGINES        the namespaces (and folders) in list order;
#   LUMBRA_ENGINE_KINDS   their kinds, in the same order;
#   LUMBRA_ENGINE_CORES   their <namespace>_core libraries;
#   LUMBRA_ENGINE_PAGES   their <namespace>_page libraries.
# and lumbra_engine_list, an interface target whose include path holds the
# generated headers:
#   "engine_list/instruments.h"  every engine's instrument.h (tables, glue);
#   "engine_list/engines.h"      those and every engine's class header;
#   "engine_list/scene_facts.h"  every engine's instruments/<namespace>/scene_facts.h,
#                                what the scene says of its layer type;
#   "engine_list/test_facts.h"   every engine's tests/<namespace>/engine_facts.h,
#                                what the family's tests know of it.
# The configuration reruns when engines.h changes, and stops when a listed
# engine lacks one of the headers these gather (the tests' one only when the
# tests are built).
set(lumbra_engine_list_header ${CMAKE_CURRENT_LIST_DIR}/../instruments/engines.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${lumbra_engine_list_header})
file(READ ${lumbra_engine_list_header} lumbra_engine_text)
string(REGEX MATCHALL "X\\([a-z]+, *[A-Za-z]+, *[a-z_]+\\.h, *[A-Za-z]+, *[a-z]+\\)" lumbra_engine_lines
  "${lumbra_engine_text}")

# lumbra_require_engine_file(<namespace> <file> <what it holds>)
function(lumbra_require_engine_file name file what)
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${file})
    message(FATAL_ERROR "${name} of instruments/engines.h has no ${file} (${what})")
  endif()
endfunction()

set(LUMBRA_ENGINES "")
set(LUMBRA_ENGINE_KINDS "")
set(lumbra_engine_headers "")
set(lumbra_instrument_includes "")
set(lumbra_engine_includes "")
set(lumbra_scene_fact_includes "")
set(lumbra_test_fact_includes "")
foreach(line ${lumbra_engine_lines})
  string(REGEX MATCH "X\\(([a-z]+), *([A-Za-z]+), *([a-z_]+\\.h), *([A-Za-z]+), *([a-z]+)\\)" match "${line}")
  list(APPEND LUMBRA_ENGINES ${CMAKE_MATCH_1})
  list(APPEND LUMBRA_ENGINE_KINDS ${CMAKE_MATCH_5})
  list(APPEND lumbra_engine_headers ${CMAKE_MATCH_3})
  string(APPEND lumbra_instrument_includes "#include \"${CMAKE_MATCH_1}/instrument.h\"\n")
  string(APPEND lumbra_engine_includes "#include \"${CMAKE_MATCH_1}/${CMAKE_MATCH_3}\"\n")
  string(APPEND lumbra_scene_fact_includes "#include \"${CMAKE_MATCH_1}/scene_facts.h\"\n")
  string(APPEND lumbra_test_fact_includes "#include \"tests/${CMAKE_MATCH_1}/engine_facts.h\"\n")
endforeach()
if(NOT LUMBRA_ENGINES)
  message(FATAL_ERROR "instruments/engines.h lists no engines")
endif()

foreach(name header IN ZIP_LISTS LUMBRA_ENGINES lumbra_engine_headers)
  lumbra_require_engine_file(${name} instruments/${name}/instrument.h "its identity row and tables")
  lumbra_require_engine_file(${name} instruments/${name}/${header} "its engine class")
  lumbra_require_engine_file(${name} instruments/${name}/scene_facts.h
    "its row of the scene's facts: see instruments/scene_facts.h")
  if(LUMBRA_TESTS)
    lumbra_require_engine_file(${name} tests/${name}/engine_facts.h
      "what the family's tests know of it: see tests/engines/engine_facts.h")
  endif()
endforeach()

list(TRANSFORM LUMBRA_ENGINES APPEND _core OUTPUT_VARIABLE LUMBRA_ENGINE_CORES)
list(TRANSFORM LUMBRA_ENGINES APPEND _page OUTPUT_VARIABLE LUMBRA_ENGINE_PAGES)

set(lumbra_engine_list_dir ${CMAKE_BINARY_DIR}/generated)
set(lumbra_generated_note "// Written by cmake/LumbraEngines.cmake from instruments/engines.h.\n#pragma once\n\n")
file(CONFIGURE OUTPUT ${lumbra_engine_list_dir}/engine_list/instruments.h
  CONTENT "${lumbra_generated_note}${lumbra_instrument_includes}" @ONLY)
file(CONFIGURE OUTPUT ${lumbra_engine_list_dir}/engine_list/engines.h
  CONTENT "${lumbra_generated_note}${lumbra_instrument_includes}${lumbra_engine_includes}" @ONLY)
file(CONFIGURE OUTPUT ${lumbra_engine_list_dir}/engine_list/scene_facts.h
  CONTENT "${lumbra_generated_note}${lumbra_scene_fact_includes}" @ONLY)
file(CONFIGURE OUTPUT ${lumbra_engine_list_dir}/engine_list/test_facts.h
  CONTENT "${lumbra_generated_note}${lumbra_test_fact_includes}" @ONLY)
add_library(lumbra_engine_list INTERFACE)
target_include_directories(lumbra_engine_list INTERFACE ${PROJECT_SOURCE_DIR} ${lumbra_engine_list_dir})

# lumbra_require_listed(<what> <folder> <namespaces...>)
#
# Stops the configuration when one of the engines has no <folder>/<namespace>
# with a CMakeLists.txt: every engine brings its tests and its bench.
# (lumbra_add_instrument stops it the other way round, for an instrument the
# list does not name.)
function(lumbra_require_listed what folder)
  foreach(name ${ARGN})
    if(NOT EXISTS ${folder}/${name}/CMakeLists.txt)
      message(FATAL_ERROR "${name} of instruments/engines.h has no ${what} folder ${folder}/${name}")
    endif()
  endforeach()
endfunction()

# lumbra_require_instruments()
#
# Stops the configuration when an engine of the list made no instrument
# (instruments/<namespace>/CMakeLists.txt calling lumbra_add_instrument).
# Called once every instrument folder has been added.
function(lumbra_require_instruments)
  foreach(name ${LUMBRA_ENGINES})
    if(NOT TARGET ${name}_core)
      message(FATAL_ERROR "${name} of instruments/engines.h makes no instrument: instruments/${name}/CMakeLists.txt "
        "must call lumbra_add_instrument(NAME ${name} ...)")
    endif()
  endforeach()
endfunction()
