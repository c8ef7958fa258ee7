# A checked build: AddressSanitizer and UndefinedBehaviorSanitizer on every
# target, stopping at the first report so that a test run fails on it.
option(WRENFOLD_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(WRENFOLD_SANITIZE)
    set(sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_compile_options(${sanitizer_flags})
    add_link_options(${sanitizer_flags})
    # GCC's instrumentation misleads its own uninitialised-use analysis into
    # reports inside the standard library; the plain build keeps the warning.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        add_compile_options(-Wno-maybe-uninitialized)
    endif()
endif()
