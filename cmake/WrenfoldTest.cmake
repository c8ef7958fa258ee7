# One-line registration of a GoogleTest program with CTest:
#   wrenfold_add_test(NAME core_entry_rules SOURCES a.cpp LIBS wrenfold_core)
# Every program runs its tests with the test main (tests/test_main.cpp), in a
# mount namespace of their own, and exits with WRENFOLD_SKIPPED_EXIT_STATUS
# when they were skipped.
# QT_MAIN runs the tests inside a QApplication on the offscreen platform.
# ENVIRONMENT sets one variable, NAME=value, for every test of the program.
# TIMEOUT gives each test more seconds than the default, for whole-run tests.
# Included only when testing is on, so that a build without tests needs no
# GoogleTest.
find_package(GTest REQUIRED)
include(GoogleTest)

# What a test program exits with when its tests were skipped, and CTest
# takes for a skip: by the exit status alone, never by the output.
set(WRENFOLD_SKIPPED_EXIT_STATUS 77)

# Test discovery gives every test the skip pattern "[  SKIPPED ]", by which a
# failure whose message quotes GoogleTest's own text (a file's bytes, a
# child's output) is taken for a skip. CTest adds a test's patterns up, so
# none given later can undo that one: discovery runs through this script
# instead, which runs the module's and takes the pattern out of what it wrote.
if(NOT DEFINED _GOOGLETEST_DISCOVER_TESTS_SCRIPT)
    message(FATAL_ERROR "CMake's GoogleTest module names its discovery script otherwise now: "
        "cmake/WrenfoldTest.cmake must take its skip pattern out some other way")
endif()
set(wrenfold_discovery_script ${CMAKE_BINARY_DIR}/wrenfold-discover-tests.cmake)
file(CONFIGURE OUTPUT ${wrenfold_discovery_script} @ONLY CONTENT [===[
include("@_GOOGLETEST_DISCOVER_TESTS_SCRIPT@")

# The module's own is _gtest_discover_tests_impl once this one is defined.
function(gtest_discover_tests_impl)
    _gtest_discover_tests_impl(${ARGN})
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "CTEST_FILE" "")
    file(READ "${arg_CTEST_FILE}" tests)
    string(REPLACE [=[ SKIP_REGULAR_EXPRESSION [==[\[  SKIPPED \]]==]]=] "" kept "${tests}")
    if(kept STREQUAL tests AND tests MATCHES "add_test")
        message(FATAL_ERROR "${arg_CTEST_FILE}: no skip pattern to take out; CMake's GoogleTest module "
            "writes it otherwise now, and cmake/WrenfoldTest.cmake must follow")
    endif()
    file(WRITE "${arg_CTEST_FILE}" "${kept}")
endfunction()
]===])
set(_GOOGLETEST_DISCOVER_TESTS_SCRIPT ${wrenfold_discovery_script})

function(wrenfold_add_test)
    cmake_parse_arguments(ARG "QT_MAIN" "NAME;TIMEOUT;ENVIRONMENT" "SOURCES;LIBS" ${ARGN})
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest wrenfold_warnings)
    target_compile_features(${ARG_NAME} PRIVATE cxx_std_20)
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT ${DART_TESTING_TIMEOUT})
    endif()
    # Test discovery passes each property on as one plain value: a list in
    # it would split, and an empty one would swallow the next property's name.
    set(properties TIMEOUT ${ARG_TIMEOUT} SKIP_RETURN_CODE ${WRENFOLD_SKIPPED_EXIT_STATUS})
    if(ARG_ENVIRONMENT MATCHES ";")
        message(FATAL_ERROR "${ARG_NAME}: ENVIRONMENT takes one variable, not ${ARG_ENVIRONMENT}")
    elseif(ARG_ENVIRONMENT)
        list(APPEND properties ENVIRONMENT ${ARG_ENVIRONMENT})
    endif()
    if(ARG_QT_MAIN)
        target_sources(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/qt_test_main.cpp)
        target_link_libraries(${ARG_NAME} PRIVATE Qt6::Widgets)
    else()
        target_sources(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/test_main.cpp)
    endif()
    target_link_libraries(${ARG_NAME} PRIVATE wrenfold_test_program)
    # Listing the tests at test time keeps the build free of test runs.
    gtest_discover_tests(${ARG_NAME} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
    set_property(GLOBAL APPEND PROPERTY wrenfold_test_timeouts "$<TARGET_FILE:${ARG_NAME}> ${ARG_TIMEOUT}")
endfunction()

# Writes test-timeouts.txt into the build tree: each test program with the
# limit it was registered with, one "PROGRAM SECONDS" a line, for
# tools/check-test-timeouts.cmake to hold the discovered tests to.
function(wrenfold_write_test_timeouts)
    get_property(timeouts GLOBAL PROPERTY wrenfold_test_timeouts)
    list(JOIN timeouts "\n" content)
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/test-timeouts.txt CONTENT "${content}\n")
endfunction()
