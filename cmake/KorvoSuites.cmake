# Run after a test program is linked: lists its GoogleTest suites and writes a
# CTest file that runs each suite as one process (--gtest_filter=<suite>.*).
# A process per suite rather than per test: under the sanitizers a process
# costs about 0.3 s to start and leak-check, which for 1,400 tests was most of
# a CI run's test time. Every suite passes as one process in any order (see
# tests/README.md), so nothing is lost but the per-test process.
#
# Each suite writes its GoogleTest report to RESULTS/<prefix>.<suite>.xml
# (scripts/skipped lists the tests it skipped from there: ctest counts a
# suite as passed whatever its tests skipped).
#
# Inputs (-D): EXE, OUT, PREFIX (the test names' prefix), WORKDIR, LABELS,
# ENV, LOCK (a resource lock or empty), TIMEOUT (listing, seconds), RESULTS,
# COSTS (tests/test_costs.txt).
include(${CMAKE_CURRENT_LIST_DIR}/KorvoCosts.cmake)
execute_process(
  COMMAND "${EXE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKDIR}"
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_err
  RESULT_VARIABLE rc
  TIMEOUT ${TIMEOUT})
if(NOT rc EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${rc}):\n${listing}\n${listing_err}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
foreach(line IN LISTS lines)
  # Suites start at the first column and end with a dot; their tests are
  # indented, and a typed or value-parameterised suite carries a comment.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    set(name "${PREFIX}/${suite}")
    string(REPLACE "/" "_" report "${PREFIX}.${suite}")
    set(env ${ENV})
    list(APPEND env "GTEST_OUTPUT=xml:${RESULTS}/${report}.xml")
    string(APPEND script
      "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==]"
      " LABELS [==[${LABELS}]==] ENVIRONMENT [==[${env}]==]")
    if(LOCK)
      string(APPEND script " RESOURCE_LOCK [==[${LOCK}]==]")
    endif()
    korvo_cost_of("${COSTS}" "${name}" cost)
    if(cost)
      string(APPEND script " COST ${cost}")
    endif()
    string(APPEND script ")\n")
  endif()
endforeach()
file(WRITE "${OUT}" "${script}")
