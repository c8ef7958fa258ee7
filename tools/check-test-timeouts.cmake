# Fails unless every test CTest would run has a time limit, and every test of
# a program registered with wrenfold_add_test has the limit it was registered
# with; test discovery is where a limit can quietly get lost.
# Usage: cmake -D BUILD_DIR=build -P tools/check-test-timeouts.cmake
if(NOT BUILD_DIR)
    message(FATAL_ERROR "usage: cmake -D BUILD_DIR=build -P ${CMAKE_SCRIPT_MODE_FILE}")
endif()
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${BUILD_DIR} --show-only=json-v1
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "ctest could not list the tests of ${BUILD_DIR}")
endif()

# "PROGRAM SECONDS" a line, as the build wrote them at registration.
file(STRINGS ${BUILD_DIR}/test-timeouts.txt registrations)
foreach(registration IN LISTS registrations)
    string(REGEX MATCH "^(.+) ([0-9]+)$" matched "${registration}")
    string(MAKE_C_IDENTIFIER "${CMAKE_MATCH_1}" key)
    set(registered_${key} ${CMAKE_MATCH_2})
endforeach()

set(problems "")
string(JSON test_count LENGTH "${listing}" tests)
math(EXPR last "${test_count} - 1")
foreach(index RANGE ${last})
    string(JSON test GET "${listing}" tests ${index})
    string(JSON name GET "${test}" name)
    string(JSON program ERROR_VARIABLE no_command GET "${test}" command 0)
    string(MAKE_C_IDENTIFIER "${program}" key)
    set(timeout "")
    string(JSON property_count ERROR_VARIABLE no_properties LENGTH "${test}" properties)
    if(NOT no_properties)
        math(EXPR last_property "${property_count} - 1")
        foreach(property_index RANGE ${last_property})
            string(JSON property_name GET "${test}" properties ${property_index} name)
            if(property_name STREQUAL "TIMEOUT")
                string(JSON timeout GET "${test}" properties ${property_index} value)
                # CTest writes seconds as a number with a fraction: 300.0.
                string(REGEX REPLACE "\\.0*$" "" timeout "${timeout}")
            endif()
        endforeach()
    endif()
    if(timeout STREQUAL "")
        list(APPEND problems "${name}: no TIMEOUT")
    elseif(DEFINED registered_${key} AND NOT timeout STREQUAL "${registered_${key}}")
        list(APPEND problems "${name}: TIMEOUT ${timeout}, registered with ${registered_${key}}")
    endif()
endforeach()

if(problems)
    list(JOIN problems "\n  " report)
    message(FATAL_ERROR "Tests whose time limit is not what it should be:\n  ${report}")
endif()
message(STATUS "All ${test_count} tests have their time limits")
