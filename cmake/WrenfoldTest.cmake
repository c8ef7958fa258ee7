# One-line registration of a GoogleTest program with CTest:
#   wrenfold_add_test(NAME core_entry_rules SOURCES a.cpp LIBS core)
# OWN_MAIN is for programs that bring their own main (for example to create a QApplication).
find_package(GTest REQUIRED)
include(GoogleTest)

function(wrenfold_add_test)
    cmake_parse_arguments(ARG "OWN_MAIN" "NAME" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest wrenfold_warnings)
    if(NOT ARG_OWN_MAIN)
        target_link_libraries(${ARG_NAME} PRIVATE GTest::gtest_main)
    endif()
    # Listing the tests at test time keeps the build free of test runs.
    gtest_discover_tests(${ARG_NAME}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
endfunction()
