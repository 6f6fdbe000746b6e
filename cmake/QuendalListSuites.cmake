# Read by CTest (cmake/Quendal.cmake, QUENDAL_TEST_PROCESS=suite): lists the test suites of one test
# program and writes the CTest file that runs each suite as a process of its own. Expects:
#   quendal_program     the test program
#   quendal_prefix      its name, the prefix of every test name ("net")
#   quendal_list_file   the file to write
#   quendal_timeout     each suite's time limit in seconds
# The file defines <prefix>_discovered, the list of the suites' test names, like GoogleTest's
# discovery, so the files read after it can set properties on them.
execute_process(
    COMMAND "${quendal_program}" --gtest_list_tests
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE listing_result
    TIMEOUT 120)
if(NOT listing_result EQUAL 0)
    # A program that cannot list its tests fails as one test, with what it printed.
    file(WRITE "${quendal_list_file}"
        "add_test([=[${quendal_prefix}.ListingFailed]=] [=[${CMAKE_COMMAND}]=] -E echo [=[${quendal_program} --gtest_list_tests: ${listing_result} ${listing_errors}]=])\n"
        "set_tests_properties([=[${quendal_prefix}.ListingFailed]=] PROPERTIES WILL_FAIL TRUE LABELS ${quendal_prefix})\n"
        "set(${quendal_prefix}_discovered [=[${quendal_prefix}.ListingFailed]=])\n")
    return()
endif()

# Suite lines start in the first column: "Suite." or "Prefix/Suite/0.  # TypeParam = ...".
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
set(names "")
foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
        set(suite "${CMAKE_MATCH_1}")
        if(suite MATCHES "^DISABLED_")
            continue()
        endif()
        set(test "${quendal_prefix}.${suite}")
        string(APPEND content
            "add_test([=[${test}]=] [=[${quendal_program}]=] [=[--gtest_filter=${suite}.*]=])\n"
            "set_tests_properties([=[${test}]=] PROPERTIES TIMEOUT ${quendal_timeout} LABELS ${quendal_prefix})\n")
        list(APPEND names "${test}")
    endif()
endforeach()
string(APPEND content "set(${quendal_prefix}_discovered [=[${names}]=])\n")
file(WRITE "${quendal_list_file}" "${content}")
