# Run by ctest (through the test binary's TEST_INCLUDE_FILES): lists the binary's tests and
# adds one test per GoogleTest suite, run as one process with --gtest_filter=<suite>.*.
# A sanitizer process costs most of a second to start and exit, several times what most
# tests take, so one process per suite instead of one per test. The suites of a binary
# pass together (--gtest_repeat holds for every binary), and each still runs on its own.
# In: JX_SUITES_BINARY, JX_SUITES_TIMEOUT, JX_SUITES_ENV (a list of k=v).
if(NOT EXISTS "${JX_SUITES_BINARY}")
  get_filename_component(missing "${JX_SUITES_BINARY}" NAME)
  add_test("${missing}_NOT_BUILT" "${JX_SUITES_BINARY}")
  return()
endif()
execute_process(COMMAND "${JX_SUITES_BINARY}" --gtest_list_tests
  TIMEOUT 120 RESULT_VARIABLE listed OUTPUT_VARIABLE listing ERROR_VARIABLE listing_errors)
if(NOT listed EQUAL 0)
  # Fails in the run, with the binary's own words, instead of losing its tests silently.
  get_filename_component(failed "${JX_SUITES_BINARY}" NAME)
  add_test("${failed}_LISTING_FAILED" "${JX_SUITES_BINARY}" --gtest_list_tests)
  return()
endif()
# A suite line is its name and a dot, maybe followed by "  # TypeParam = ..."; test lines
# are indented.
string(REGEX MATCHALL "(^|\n)[^ \n#][^ \n]*\\.(  #[^\n]*)?(\n|$)" suites "${listing}")
foreach(line IN LISTS suites)
  string(REGEX REPLACE "^\n?([^ \n]*)\\..*$" "\\1" suite "${line}")
  add_test("${suite}.*" "${JX_SUITES_BINARY}" "--gtest_filter=${suite}.*")
  set_tests_properties("${suite}.*" PROPERTIES TIMEOUT "${JX_SUITES_TIMEOUT}")
  if(JX_SUITES_ENV)
    set_tests_properties("${suite}.*" PROPERTIES ENVIRONMENT "${JX_SUITES_ENV}")
  endif()
endforeach()
