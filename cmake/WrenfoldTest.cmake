# One-line registration of a GoogleTest program with CTest:
#   wrenfold_add_test(NAME core_entry_rules SOURCES a.cpp LIBS wrenfold_core)
# QT_MAIN runs the tests inside a QApplication on the offscreen platform.
# ENVIRONMENT sets one variable, NAME=value, for every test of the program.
# TIMEOUT gives each test more seconds than the default, for whole-run tests.
# Included only when testing is on, so that a build without tests needs no
# GoogleTest.
find_package(GTest REQUIRED)
include(GoogleTest)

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
    set(properties TIMEOUT ${ARG_TIMEOUT})
    if(ARG_ENVIRONMENT MATCHES ";")
        message(FATAL_ERROR "${ARG_NAME}: ENVIRONMENT takes one variable, not ${ARG_ENVIRONMENT}")
    elseif(ARG_ENVIRONMENT)
        list(APPEND properties ENVIRONMENT ${ARG_ENVIRONMENT})
    endif()
    if(ARG_QT_MAIN)
        target_sources(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/qt_test_main.cpp)
        target_link_libraries(${ARG_NAME} PRIVATE Qt6::Widgets)
    else()
        target_link_libraries(${ARG_NAME} PRIVATE GTest::gtest_main)
    endif()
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
