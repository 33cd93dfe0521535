# Run by CTest before it runs the tests (the test folder's TEST_INCLUDE_FILES): declares one CTest
# test per GoogleTest suite of one executable, so that a suite's cases share one process. Starting a
# test process (Qt, the sanitizers' runtime, the libraries) costs more than most cases take.
#
# Expects: TELVO_SUITES_EXE (the test executable), TELVO_SUITES_NAME (its target name),
# TELVO_SUITES_LIST (a cache file of the suite list), TELVO_SUITES_TIMEOUT (seconds per suite),
# TELVO_SUITES_LABELS (a list, may be empty), TELVO_SUITES_LAUNCHER (a command the suites run
# under, may be empty), TELVO_SUITES_ENV (a list of NAME=VALUE), TELVO_SUITES_SUITE_LABELS (a list of
# <suite>=<label>, may be empty or unset).

if(NOT EXISTS "${TELVO_SUITES_EXE}")
  # Not built (a partial build): a test that fails says so instead of silently running nothing.
  add_test("${TELVO_SUITES_NAME}.NOT_BUILT" "${TELVO_SUITES_EXE}")
  return()
endif()

if(NOT EXISTS "${TELVO_SUITES_LIST}" OR "${TELVO_SUITES_EXE}" IS_NEWER_THAN "${TELVO_SUITES_LIST}")
  # Listing creates the application object but shows nothing: no display is needed for it.
  set(saved_platform "$ENV{QT_QPA_PLATFORM}")
  set(ENV{QT_QPA_PLATFORM} offscreen)
  execute_process(
    COMMAND "${TELVO_SUITES_EXE}" --gtest_list_tests
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE listing_result
    TIMEOUT 60)
  set(ENV{QT_QPA_PLATFORM} "${saved_platform}")
  if(NOT listing_result EQUAL 0)
    add_test("${TELVO_SUITES_NAME}.LIST_FAILED" "${TELVO_SUITES_EXE}" --gtest_list_tests)
    return()
  endif()
  # Each entry is "<test name>=<gtest filter>". A case whose own name says "Concurrency" in a suite
  # whose name does not gets a test of its own, so that the thread-sanitizer run, which selects
  # tests by that word, finds it; its suite's test leaves it out.
  set(entries "")
  set(suite "")
  set(suite_excluded "")
  macro(telvo_close_suite)
    if(suite AND NOT suite MATCHES "(^|/)DISABLED_")
      set(filter "${suite}.*")
      if(suite_excluded)
        string(REPLACE ";" ":" excluded "${suite_excluded}")
        string(APPEND filter "-${excluded}")
      endif()
      list(APPEND entries "${suite}=${filter}")
    endif()
  endmacro()
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    # Suite lines start at the first column and end with "." (a typed suite adds "  # TypeParam = ...");
    # case lines are indented (a parameterised case adds "  # GetParam() = ...").
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(next_suite "${CMAKE_MATCH_1}")
      telvo_close_suite()
      set(suite "${next_suite}")
      set(suite_excluded "")
    elseif(suite AND line MATCHES "^  ([^ ]+)")
      set(case_name "${CMAKE_MATCH_1}")
      if(case_name MATCHES "Concurrency" AND NOT suite MATCHES "Concurrency" AND NOT case_name MATCHES "^DISABLED_")
        list(APPEND suite_excluded "${suite}.${case_name}")
        list(APPEND entries "${suite}.${case_name}=${suite}.${case_name}")
      endif()
    endif()
  endforeach()
  telvo_close_suite()
  file(WRITE "${TELVO_SUITES_LIST}" "${entries}")
endif()

# TELVO_TEST_TIME_SCALE stretches the tests' own time-outs (tests/common/TestTimeScale.h); each
# suite's process limit grows with it, so that the inner time-outs end a hang first and say where.
# A bad value is left to the test process, which fails with the reason before any test runs.
set(suites_timeout "${TELVO_SUITES_TIMEOUT}")
if("$ENV{TELVO_TEST_TIME_SCALE}" MATCHES "^([0-9]+)(\\.([0-9]*))?$")
  set(scale_whole "${CMAKE_MATCH_1}")
  string(SUBSTRING "${CMAKE_MATCH_3}000" 0 3 scale_thousandths)
  math(EXPR scale_milli "${scale_whole} * 1000 + ${scale_thousandths}")
  if(scale_milli GREATER 1000 AND scale_milli LESS_EQUAL 100000)
    math(EXPR suites_timeout "(${TELVO_SUITES_TIMEOUT} * ${scale_milli} + 999) / 1000")
  endif()
endif()

file(READ "${TELVO_SUITES_LIST}" entries)
foreach(entry IN LISTS entries)
  string(FIND "${entry}" "=" split)
  if(split LESS 0)
    continue()
  endif()
  string(SUBSTRING "${entry}" 0 ${split} name)
  math(EXPR filter_start "${split} + 1")
  string(SUBSTRING "${entry}" ${filter_start} -1 filter)
  set(test_name "${TELVO_SUITES_NAME}.${name}")
  add_test("${test_name}" ${TELVO_SUITES_LAUNCHER} "${TELVO_SUITES_EXE}" "--gtest_filter=${filter}")
  # A suite whose every case skipped is shown as skipped, not as passed; the shared main prints the
  # marker only when no case ran to a pass or a failure.
  set_tests_properties("${test_name}" PROPERTIES
    TIMEOUT "${suites_timeout}"
    ENVIRONMENT "${TELVO_SUITES_ENV}"
    SKIP_REGULAR_EXPRESSION "TELVO_EVERY_CASE_SKIPPED")
  set(test_labels ${TELVO_SUITES_LABELS})
  foreach(suite_label IN LISTS TELVO_SUITES_SUITE_LABELS)
    if(suite_label MATCHES "^([^=]+)=(.+)$" AND name STREQUAL CMAKE_MATCH_1)
      list(APPEND test_labels "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  if(test_labels)
    set_tests_properties("${test_name}" PROPERTIES LABELS "${test_labels}")
  endif()
endforeach()
