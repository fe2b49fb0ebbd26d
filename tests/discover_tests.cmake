# Run after a test binary is built (cmake -P): lists its tests and writes the
# ctest file that runs them, one ctest test per suite, so that a suite's
# tests share one process (and what the process has set up once).
#
# Inputs (-D):
#   EXECUTABLE   the test binary
#   EMULATOR     a launcher list to run it through (may be empty)
#   WORKING_DIR  where the tests run
#   FILTER       the gtest filter of the tests to register ("*" for all)
#   PREFIX       put before every ctest name
#   PROPERTIES   NAME=value pairs for set_tests_properties (values hold no
#                ';')
#   ROWS         the most rows of one value-parameterized suite in one
#                ctest test (the suite is cut into runs of ROWS rows)
#   OUTPUT       the ctest file to write
#   COSTS        a table of ctest tests' run times (tests/test_costs.txt:
#                "<set> <seconds> <name>" lines, '#' comments)
#   COST_SET     the set whose rows apply (LUMBRA_TEST_SET)
#
# A ctest test is named after its suite ("SwarmEngine",
# "EngineFamily/BuiltinLevels"), with " [k/n]" when a parameterized suite
# is cut into n runs. gtest's own output in the test's log names each test
# that failed or skipped; a suite counts as passed when none failed.
cmake_minimum_required(VERSION 3.25)

set(command ${EMULATOR} ${EXECUTABLE})
execute_process(
  COMMAND ${command} --gtest_list_tests "--gtest_filter=${FILTER}"
  WORKING_DIRECTORY ${WORKING_DIR}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_error
  RESULT_VARIABLE result
  TIMEOUT 120)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "listing the tests of ${EXECUTABLE} failed (${result}):\n${listing}${listing_error}")
endif()

# --gtest_list_tests prints each suite flush left ("Suite." or
# "Prefix/Suite.  # TypeParam = ...") and its tests indented ("  Name" or
# "  Name/3  # GetParam() = ...").
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    string(MAKE_C_IDENTIFIER "${suite}" key)
    list(APPEND suites "${suite}")
    set(tests_${key} "")
  elseif(line MATCHES "^  ([^ ]+)" AND NOT suite STREQUAL "")
    list(APPEND tests_${key} "${CMAKE_MATCH_1}")
  endif()
endforeach()

# Every pattern of a set's filter must match a test: a pattern that matches
# none names a test that is gone, or a source the set left out of the build.
if(NOT FILTER STREQUAL "*")
  set(names "")
  foreach(suite IN LISTS suites)
    string(MAKE_C_IDENTIFIER "${suite}" key)
    foreach(test IN LISTS tests_${key})
      list(APPEND names "${suite}.${test}")
    endforeach()
  endforeach()
  string(REGEX REPLACE "-.*$" "" positive "${FILTER}")
  string(REPLACE ":" ";" patterns "${positive}")
  foreach(pattern IN LISTS patterns)
    string(REPLACE "." "\\." regex "${pattern}")
    string(REPLACE "*" ".*" regex "${regex}")
    string(REPLACE "?" "." regex "${regex}")
    set(found FALSE)
    foreach(name IN LISTS names)
      if(name MATCHES "^${regex}$")
        set(found TRUE)
        break()
      endif()
    endforeach()
    if(NOT found)
      file(REMOVE ${OUTPUT})
      message(FATAL_ERROR "${EXECUTABLE}: the filter pattern '${pattern}' matches no test")
    endif()
  endforeach()
endif()

# A test's COST is its time in the last measured run of its set: ctest
# starts the longest first, so that no long test starts last and runs alone.
if(COSTS AND EXISTS "${COSTS}")
  file(STRINGS "${COSTS}" cost_lines REGEX "^${COST_SET} ")
  foreach(line IN LISTS cost_lines)
    if(line MATCHES "^[a-z]+ ([0-9.]+) (.+)$")
      set(seconds "${CMAKE_MATCH_1}")
      string(MAKE_C_IDENTIFIER "${CMAKE_MATCH_2}" key)
      set(cost_${key} "${seconds}")
    endif()
  endforeach()
endif()

set(properties "")
foreach(pair IN LISTS PROPERTIES)
  if(pair MATCHES "^([A-Z_]+)=(.*)$")
    string(APPEND properties " ${CMAKE_MATCH_1} [==[${CMAKE_MATCH_2}]==]")
  endif()
endforeach()

set(content "# Written by tests/discover_tests.cmake for ${EXECUTABLE}\n")
list(JOIN command "]==] [==[" quoted)
foreach(suite IN LISTS suites)
  string(MAKE_C_IDENTIFIER "${suite}" key)
  set(tests ${tests_${key}})
  list(LENGTH tests count)
  if(count EQUAL 0)
    continue()
  endif()
  # Runs of at most ROWS rows for a value-parameterized suite, else one.
  set(size ${count})
  list(GET tests 0 first)
  if(first MATCHES "/" AND ROWS GREATER 0 AND count GREATER ROWS)
    set(size ${ROWS})
  endif()
  math(EXPR runs "(${count} + ${size} - 1) / ${size}")
  foreach(run RANGE 1 ${runs})
    math(EXPR from "(${run} - 1) * ${size}")
    list(SUBLIST tests ${from} ${size} part)
    if(runs EQUAL 1 AND FILTER STREQUAL "*")
      set(filter "${suite}.*")
    else()
      list(TRANSFORM part PREPEND "${suite}.")
      list(JOIN part ":" filter)
    endif()
    if(runs EQUAL 1)
      set(name "${PREFIX}${suite}")
    else()
      set(name "${PREFIX}${suite} [${run}/${runs}]")
    endif()
    string(MAKE_C_IDENTIFIER "${name}" key)
    set(cost "")
    if(DEFINED cost_${key})
      set(cost " COST ${cost_${key}}")
    endif()
    string(APPEND content
      "add_test([==[${name}]==] [==[${quoted}]==] [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==]${properties}${cost})\n")
  endforeach()
endforeach()
file(WRITE ${OUTPUT} "${content}")
