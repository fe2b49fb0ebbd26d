# lumbra_add_instrument(NAME <name> CORE <sources...> [PAGE <sources...>])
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
# include "<name>/file.h".
function(lumbra_add_instrument)
  cmake_parse_arguments(I "" "NAME" "CORE;PAGE" ${ARGN})
  if(NOT I_NAME OR NOT I_CORE)
    message(FATAL_ERROR "lumbra_add_instrument needs NAME and CORE sources")
  endif()

  add_library(${I_NAME}_core STATIC ${I_CORE})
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
