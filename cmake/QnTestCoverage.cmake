# cmake -DPROGRAM=path -DFILTER=-Suite.*:... -P QnTestCoverage.cmake: fails
# when the test program holds a test that FILTER (every CTest entry's suites,
# negated) leaves in, since no entry would run it.
execute_process(COMMAND ${PROGRAM} --gtest_list_tests "--gtest_filter=${FILTER}"
                OUTPUT_VARIABLE listed RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} could not list its tests (${status})")
endif()
# gtest_main's own greeting is not a test.
string(REGEX REPLACE "Running main\\(\\) from [^\n]*\n" "" listed "${listed}")
string(STRIP "${listed}" listed)
if(listed)
  message(FATAL_ERROR "${PROGRAM} holds tests that no CTest entry runs; run CMake again, "
                      "or name their source in a qn_test entry:\n${listed}")
endif()
