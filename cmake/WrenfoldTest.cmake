# One-line registration of a GoogleTest program with CTest:
#   wrenfold_add_test(NAME core_entry_rules SOURCES a.cpp LIBS core)
# QT_MAIN runs the tests inside a QApplication on the offscreen platform.
# TIMEOUT gives each test more seconds than the default, for whole-run tests.
find_package(GTest REQUIRED)
include(GoogleTest)

function(wrenfold_add_test)
    cmake_parse_arguments(ARG "QT_MAIN" "NAME;TIMEOUT" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest wrenfold_warnings)
    target_compile_features(${ARG_NAME} PRIVATE cxx_std_20)
    if(ARG_QT_MAIN)
        target_sources(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/qt_test_main.cpp)
        target_link_libraries(${ARG_NAME} PRIVATE Qt6::Widgets)
        list(APPEND ARG_ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    else()
        target_link_libraries(${ARG_NAME} PRIVATE GTest::gtest_main)
    endif()
    # Listing the tests at test time keeps the build free of test runs.
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT ${DART_TESTING_TIMEOUT})
    endif()
    gtest_discover_tests(${ARG_NAME}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}" TIMEOUT ${ARG_TIMEOUT})
endfunction()
