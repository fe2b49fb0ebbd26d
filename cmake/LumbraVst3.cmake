# The VST3 side of the build (LUMBRA_VST3): clap-wrapper over the VST3 SDK of
# LUMBRA_DEPS_DIR (the wrapper from a mended copy in the build folder, see
# below), fmt from the system (Debian's libfmt-dev). cmake/LumbraDeps.cmake
# has checked the folder's VST3 parts.
#
#   lumbra_add_vst3(<target> <Name>)
#       makes the MODULE target <target> (the plugin's own sources and
#       libraries already given) the bundle
#       ${CMAKE_BINARY_DIR}/vst3/<Name>.vst3/Contents/x86_64-linux/<Name>.so:
#       clap-wrapper's VST3 entry points over the module's own clap_entry
#       (static wrapping), exporting only GetPluginFactory, ModuleEntry and
#       ModuleExit. The six modules share one wrapper library.
#       The global property LUMBRA_VST3_MODULES lists every <Name>.
#   lumbra_vst3_bundle_dir(<out> <Name>)   the bundle folder of <Name>
#   lumbra_vst3_sdk          static library: the SDK's base, interfaces,
#                            common and hosting sources and its preset file,
#                            for the tools and tests that host a bundle
#   lumbra_dependency_sources(<target>...)  no warnings from a dependency's
#                            own sources (our code keeps -Werror)
function(lumbra_dependency_sources)
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE -w)
  endforeach()
endfunction()

find_package(fmt 9 REQUIRED)
add_library(fmt-header-only INTERFACE)
target_link_libraries(fmt-header-only INTERFACE fmt::fmt-header-only)

# clap-wrapper as the modules are built with it: a copy of
# LUMBRA_DEPS_DIR/clap-wrapper in the build folder, mended by the patches of
# cmake/patches/clap-wrapper/ (one per fault of the pinned release, each
# saying at its head what it mends), applied in the order of their names.
# The copy is made again when the dependency's files or a patch change; the
# dependency folder itself is only read.
find_program(LUMBRA_PATCH_PROGRAM patch)
if(NOT LUMBRA_PATCH_PROGRAM)
  message(FATAL_ERROR "the patch program is needed to mend clap-wrapper (scripts/setup installs it)")
endif()
file(GLOB lumbra_wrapper_patches "${CMAKE_CURRENT_LIST_DIR}/patches/clap-wrapper/*.patch")
list(SORT lumbra_wrapper_patches)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${lumbra_wrapper_patches})
# The copy is read from the wrapper's real folder: where the dependency
# folder holds a link in its place, a copy of the link would lead the
# patches into the dependency folder itself. A copy that holds a link is
# refused before any patch is applied.
get_filename_component(lumbra_wrapper_source "${LUMBRA_DEPS_DIR}/clap-wrapper" REALPATH)
file(GLOB_RECURSE lumbra_wrapper_files LIST_DIRECTORIES false RELATIVE "${lumbra_wrapper_source}"
  "${lumbra_wrapper_source}/*")
list(SORT lumbra_wrapper_files)
set(lumbra_wrapper_stamp "${lumbra_wrapper_source}\n")
foreach(f ${lumbra_wrapper_files})
  file(SHA1 "${lumbra_wrapper_source}/${f}" h)
  string(APPEND lumbra_wrapper_stamp "${h} ${f}\n")
endforeach()
foreach(p ${lumbra_wrapper_patches})
  file(SHA1 "${p}" h)
  string(APPEND lumbra_wrapper_stamp "${h} ${p}\n")
endforeach()
set(lumbra_wrapper_copy "${CMAKE_BINARY_DIR}/deps/clap-wrapper-src")
set(lumbra_wrapper_stamp_file "${CMAKE_BINARY_DIR}/deps/clap-wrapper-src.stamp")
set(lumbra_wrapper_old_stamp "")
if(EXISTS "${lumbra_wrapper_stamp_file}")
  file(READ "${lumbra_wrapper_stamp_file}" lumbra_wrapper_old_stamp)
endif()
if(NOT lumbra_wrapper_old_stamp STREQUAL lumbra_wrapper_stamp OR NOT EXISTS "${lumbra_wrapper_copy}/CMakeLists.txt")
  file(REMOVE_RECURSE "${lumbra_wrapper_copy}" "${lumbra_wrapper_stamp_file}")
  file(COPY "${lumbra_wrapper_source}/" DESTINATION "${lumbra_wrapper_copy}")
  foreach(f ${lumbra_wrapper_files})
    if(IS_SYMLINK "${lumbra_wrapper_copy}" OR IS_SYMLINK "${lumbra_wrapper_copy}/${f}")
      file(REMOVE_RECURSE "${lumbra_wrapper_copy}")
      message(FATAL_ERROR "${lumbra_wrapper_source}/${f} is a link: the build mends a copy of "
        "clap-wrapper in the build folder and patches no file through a link")
    endif()
  endforeach()
  foreach(p ${lumbra_wrapper_patches})
    execute_process(COMMAND "${LUMBRA_PATCH_PROGRAM}" -p1 --forward --batch --silent -d "${lumbra_wrapper_copy}" -i "${p}"
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
      file(REMOVE_RECURSE "${lumbra_wrapper_copy}")
      message(FATAL_ERROR "${p} does not apply to ${lumbra_wrapper_source}:\n${out}")
    endif()
  endforeach()
  file(WRITE "${lumbra_wrapper_stamp_file}" "${lumbra_wrapper_stamp}")
endif()

set(CLAP_SDK_ROOT "${LUMBRA_DEPS_DIR}/clap")
set(VST3_SDK_ROOT "${LUMBRA_DEPS_DIR}/vst3sdk")
set(CLAP_WRAPPER_DOWNLOAD_DEPENDENCIES OFF CACHE BOOL "clap-wrapper fetches nothing" FORCE)
# The wrapper keeps its source folder in the cache: point it at the copy
# (a build folder made before the copy existed would build the unmended one).
set(CLAP_WRAPPER_CMAKE_CURRENT_SOURCE_DIR "${lumbra_wrapper_copy}" CACHE STRING "Clap Wrapper Source Location" FORCE)
add_subdirectory("${lumbra_wrapper_copy}" "${CMAKE_BINARY_DIR}/deps/clap-wrapper" EXCLUDE_FROM_ALL)
# The wrapper finds the plugin through the module's own clap_entry, never by
# opening its own file (which a static destructor would close under it).
target_compile_definitions(clap-wrapper-shared-detail PRIVATE STATICALLY_LINKED_CLAP_ENTRY=1)
lumbra_dependency_sources(clap-wrapper-shared-detail)

set(LUMBRA_VST3_DIR "${CMAKE_BINARY_DIR}/vst3" CACHE INTERNAL "Where the VST3 bundles are written")
set(LUMBRA_VST3_MAP "${CMAKE_CURRENT_LIST_DIR}/vst3_entry.map" CACHE INTERNAL "The VST3 modules' export list")

function(lumbra_vst3_bundle_dir out name)
  set(${out} "${LUMBRA_VST3_DIR}/${name}.vst3" PARENT_SCOPE)
endfunction()

function(lumbra_add_vst3 target name)
  # clap-wrapper v0.13.0 gives every module its own wrapper library, named
  # <target>-clap-wrapper-vst3-lib, and makes it unless a target of that name
  # exists (target_add_vst3_wrapper in its cmake/wrap_vst3.cmake); it has no
  # argument to share one. The six modules give it the same options (neither
  # SINGLE_PLUGIN_TUID nor SUPPORTS_ALL_NOTE_EXPRESSIONS), so every module
  # after the first gets the first's library under that name, instead of
  # compiling the wrapper's sources once more. This is the one place that
  # names the wrapper's library.
  set(wrapper_lib ${target}-clap-wrapper-vst3-lib)
  get_property(shared GLOBAL PROPERTY LUMBRA_VST3_WRAPPER)
  if(shared)
    add_library(${wrapper_lib} ALIAS ${shared})
  endif()
  target_add_vst3_wrapper(TARGET ${target} OUTPUT_NAME ${name} ASSET_OUTPUT_DIRECTORY "${LUMBRA_VST3_DIR}")
  if(NOT shared)
    set_property(GLOBAL PROPERTY LUMBRA_VST3_WRAPPER ${wrapper_lib})
    lumbra_dependency_sources(${wrapper_lib} base-sdk-vst3)
  endif()
  set_property(SOURCE "${CLAP_WRAPPER_CMAKE_CURRENT_SOURCE_DIR}/src/wrapasvst3_export_entry.cpp"
    APPEND PROPERTY COMPILE_OPTIONS -w)
  set_property(GLOBAL APPEND PROPERTY LUMBRA_VST3_MODULES ${name})
  target_compile_definitions(${target} PRIVATE LUMBRA_VST3_MODULE=1)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE -Wl,--version-script=${LUMBRA_VST3_MAP})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${LUMBRA_VST3_MAP})
endfunction()

# The SDK as a host uses it: the validator, the preset file writer and the
# tests that load a bundle.
set(sdk "${LUMBRA_DEPS_DIR}/vst3sdk")
file(GLOB lumbra_vst3_sdk_sources
  ${sdk}/base/source/*.cpp ${sdk}/base/thread/source/*.cpp ${sdk}/pluginterfaces/base/*.cpp)
add_library(lumbra_vst3_sdk STATIC ${lumbra_vst3_sdk_sources}
  ${sdk}/public.sdk/source/common/commoniids.cpp
  ${sdk}/public.sdk/source/common/commonstringconvert.cpp
  ${sdk}/public.sdk/source/common/memorystream.cpp
  ${sdk}/public.sdk/source/common/readfile.cpp
  ${sdk}/public.sdk/source/common/threadchecker_linux.cpp
  ${sdk}/public.sdk/source/vst/vstinitiids.cpp
  ${sdk}/public.sdk/source/vst/vstpresetfile.cpp
  ${sdk}/public.sdk/source/vst/utility/stringconvert.cpp
  ${sdk}/public.sdk/source/vst/hosting/connectionproxy.cpp
  ${sdk}/public.sdk/source/vst/hosting/eventlist.cpp
  ${sdk}/public.sdk/source/vst/hosting/hostclasses.cpp
  ${sdk}/public.sdk/source/vst/hosting/module.cpp
  ${sdk}/public.sdk/source/vst/hosting/module_linux.cpp
  ${sdk}/public.sdk/source/vst/hosting/parameterchanges.cpp
  ${sdk}/public.sdk/source/vst/hosting/pluginterfacesupport.cpp
  ${sdk}/public.sdk/source/vst/hosting/plugprovider.cpp
  ${sdk}/public.sdk/source/vst/hosting/processdata.cpp)
target_include_directories(lumbra_vst3_sdk SYSTEM PUBLIC ${sdk})
target_compile_definitions(lumbra_vst3_sdk PUBLIC RELEASE=1)
target_compile_features(lumbra_vst3_sdk PUBLIC cxx_std_17)
target_link_libraries(lumbra_vst3_sdk PUBLIC ${CMAKE_DL_LIBS} Threads::Threads)
lumbra_dependency_sources(lumbra_vst3_sdk)
