# lumbra_add_instrument(NAME <name> TABLES <sources...> CORE <sources...> [PAGE <sources...>])
#
# TABLES are the sources of the parameter table and the built-in presets
# (and what they need, but no engine): part of the core, and what the scene
# reader's fuzzer (tests/fuzz) compiles of the instrument, read from the
# global property LUMBRA_TABLE_SOURCES_<name>.
#
# Builds one instrument of instruments/<name>/ as two static libraries:
#   <name>_core  the engine, tables, presets and glue; links the framework
#                only, so engine tests, benches and tools build without X11
#                and cairo;
#   <name>_page  the window spec and header ornament; links <name>_core and
#                the window toolkit (made only when PAGE sources are given and
#                the toolkit is part of the build).
# and <name>, an interface target for the whole instrument (core and page),
# for what needs both (the plugin module, window tests).
#
# Sources are named relative to the calling folder; headers need no listing.
# Both libraries see the folder's parent on their include path, so sources
# include "<name>/file.h". The per-processor sources (named *_avx2.cpp or
# *_avx512.cpp) are built by lumbra_lane_sources.
function(lumbra_add_instrument)
  cmake_parse_arguments(I "" "NAME" "TABLES;CORE;PAGE" ${ARGN})
  if(NOT I_NAME OR NOT I_TABLES OR NOT I_CORE)
    message(FATAL_ERROR "lumbra_add_instrument needs NAME, TABLES and CORE sources")
  endif()
  if(NOT I_NAME IN_LIST LUMBRA_ENGINES)
    message(FATAL_ERROR "instrument ${I_NAME} has no line in instruments/engines.h")
  endif()

  add_library(${I_NAME}_core STATIC ${I_TABLES} ${I_CORE})
  lumbra_lane_sources(${I_TABLES} ${I_CORE})
  list(TRANSFORM I_TABLES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE table_paths)
  set_property(GLOBAL PROPERTY LUMBRA_TABLE_SOURCES_${I_NAME} ${table_paths})
  target_include_directories(${I_NAME}_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)
  target_compile_features(${I_NAME}_core PUBLIC cxx_std_20)
  target_link_libraries(${I_NAME}_core PUBLIC lumbra_framework)

  add_library(${I_NAME} INTERFACE)
  target_link_libraries(${I_NAME} INTERFACE ${I_NAME}_core)

  if(I_PAGE AND TARGET lumbra_gui)
    add_library(${I_NAME}_page STATIC ${I_PAGE})
    target_link_libraries(${I_NAME}_page PUBLIC ${I_NAME}_core lumbra_gui)
    target_link_libraries(${I_NAME} INTERFACE ${I_NAME}_page)
  endif()
endfunction()

# lumbra_lane_sources(<sources...>)
#
# Gives every per-processor source among <sources> (*_avx2.cpp, *_avx512.cpp)
# the flags that keep its lane kernels equal to the one-at-a-time code: no
# contraction into fused multiply-adds, which the wider instruction sets
# bring and GCC would otherwise form. Called from the same folder as the
# target that lists the sources.
function(lumbra_lane_sources)
  foreach(source ${ARGN})
    if(source MATCHES "_avx(2|512)\\.cpp$")
      set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS -ffp-contract=off)
    endif()
  endforeach()
endfunction()

# lumbra_require_headless(<target>...)
#
# Stops the configuration when a target would link the window toolkit, X11 or
# cairo through any of its libraries: engine tests, benches and tools link an
# instrument's core only.
function(lumbra_require_headless)
  foreach(target ${ARGN})
    set(pending ${target})
    set(seen "")
    while(pending)
      list(POP_FRONT pending current)
      if(current IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${current})
      if(current MATCHES "^(lumbra_gui|X11::|PkgConfig::CAIRO)" OR current MATCHES "_page$")
        message(FATAL_ERROR "${target} links ${current}; it must build without the window toolkit")
      endif()
      if(TARGET ${current})
        get_target_property(libs ${current} LINK_LIBRARIES)
        get_target_property(ilibs ${current} INTERFACE_LINK_LIBRARIES)
        foreach(lib IN LISTS libs ilibs)
          if(lib AND NOT lib MATCHES "-NOTFOUND$" AND NOT lib MATCHES "^\\$<")
            list(APPEND pending ${lib})
          endif()
        endforeach()
      endif()
    endwhile()
  endforeach()
endfunction()

# lumbra_source_writer(<target>...)
#
# Marks executables that rewrite a committed source from its generator
# (presets.cpp, contour_data.cpp, builtin_scenes.cpp) as a developer's
# tools: the optimised flavour builds them, the sanitizer flavours leave
# them out, since no test or build step runs them (the tests hold the
# committed files to the generators' libraries).
function(lumbra_source_writer)
  if(LUMBRA_SANITIZE OR LUMBRA_TSAN)
    set_target_properties(${ARGN} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()
