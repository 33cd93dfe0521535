# Run by CTest before it runs the tests (the test folder's TEST_INCLUDE_FILES): declares one CTest
# test per GoogleTest suite of one executable, so that a suite's cases share one process. Starting a
# test process (Qt, the sanitizers' runtime, the libraries) costs more than most cases take.
#
# Expects: TELVO_SUITES_EXE (the test executable), TELVO_SUITES_NAME (its target name),
# TELVO_SUITES_LIST (a cache file of the suite list), TELVO_SUITES_TIMEOUT (seconds per suite),
# TELVO_SUITES_LABELS (a list, may be empty), TELVO_SUITES_LAUNCHER (a command the suites run
# under, may be empty), TELVO_SUITES_ENV (a list of NAME=VALUE).

if(NOT EXISTS "${TELVO_SUITES_EXE}")
  # Not built (a partial build): a test that fails says so instead of silently running nothing.
  add_test("${TELVO_SUITES_NAME}.NOT_BUILT" "${TELVO_SUITES_EXE}")
  return()
endif()

if(NOT EXISTS "${TELVO_SUITES_LIST}" OR "${TELVO_SUITES_EXE}" IS_NEWER_THAN "${TELVO_SUITES_LIST}")
  # Listing creates the application object but shows nothing: no display is needed for it.
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env QT_QPA_PLATFORM=offscreen "${TELVO_SUITES_EXE}" --gtest_list_tests
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE listing_result
    TIMEOUT 60)
  if(NOT listing_result EQUAL 0)
    add_test("${TELVO_SUITES_NAME}.LIST_FAILED" "${TELVO_SUITES_EXE}" --gtest_list_tests)
    return()
  endif()
  set(suites "")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    # Suite lines start at the first column and end with "." (a typed suite adds "  # TypeParam = ...").
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      if(NOT suite MATCHES "^DISABLED_" AND NOT suite MATCHES "/DISABLED_")
        list(APPEND suites "${suite}")
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  file(WRITE "${TELVO_SUITES_LIST}" "${suites}")
endif()

file(READ "${TELVO_SUITES_LIST}" suites)
foreach(suite IN LISTS suites)
  set(test_name "${TELVO_SUITES_NAME}.${suite}")
  add_test("${test_name}" ${TELVO_SUITES_LAUNCHER} "${TELVO_SUITES_EXE}" "--gtest_filter=${suite}.*")
  # A suite whose every case skipped is shown as skipped, not as passed; the shared main prints the
  # marker only when no case ran to a pass or a failure.
  set_tests_properties("${test_name}" PROPERTIES
    TIMEOUT "${TELVO_SUITES_TIMEOUT}"
    ENVIRONMENT "${TELVO_SUITES_ENV}"
    SKIP_REGULAR_EXPRESSION "TELVO_EVERY_CASE_SKIPPED")
  if(TELVO_SUITES_LABELS)
    set_tests_properties("${test_name}" PROPERTIES LABELS "${TELVO_SUITES_LABELS}")
  endif()
endforeach()
