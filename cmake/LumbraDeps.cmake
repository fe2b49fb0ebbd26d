# The dependencies no package registry here carries, used in place from one
# folder (LUMBRA_DEPS_DIR; scripts/setup provides it): the CLAP headers every
# target builds against, and for the VST3 modules clap-wrapper and the VST3
# SDK. Nothing of the folder is copied into the tree and the build never
# writes into it; nothing is downloaded during a build.
#
#   lumbra_clap   interface target: the CLAP 1.2.10 headers, as <clap/clap.h>
set(LUMBRA_DEPS_DIR "${PROJECT_SOURCE_DIR}/../shared/deps" CACHE PATH
  "Folder of the pinned dependencies (clap/, clap-wrapper/, vst3sdk/)")
get_filename_component(LUMBRA_DEPS_DIR "${LUMBRA_DEPS_DIR}" ABSOLUTE)
if(NOT EXISTS "${LUMBRA_DEPS_DIR}/clap/include/clap/clap.h")
  message(FATAL_ERROR "no CLAP headers in LUMBRA_DEPS_DIR=${LUMBRA_DEPS_DIR}: "
    "give -DLUMBRA_DEPS_DIR=<folder with clap/, clap-wrapper/ and vst3sdk/> (scripts/setup provides it)")
endif()

add_library(lumbra_clap INTERFACE)
target_include_directories(lumbra_clap INTERFACE "${LUMBRA_DEPS_DIR}/clap/include")
