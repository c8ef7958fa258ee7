# Release builds are hardened the way Debian's dpkg-buildflags hardens its
# packages: a position-independent executable, stack protection, fortified
# libc calls, stack clash and control-flow protection, and relocations made
# read-only after they are all bound at start. A program is marked for
# control-flow protection only when the C start files it links with are too,
# which Debian 12's are not. The Debian package takes its flags from
# dpkg-buildflags instead (debian/rules). A level of fortification the
# builder's flags or the compiler already define is kept: the level is only
# defined, by a forced include, where none is.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

set(hardening_compile_options -fstack-protector-strong -include${CMAKE_CURRENT_LIST_DIR}/fortify.h)
# Both exist only on some architectures (control-flow protection on x86).
check_cxx_compiler_flag(-fstack-clash-protection WRENFOLD_HAS_STACK_CLASH_PROTECTION)
if(WRENFOLD_HAS_STACK_CLASH_PROTECTION)
    list(APPEND hardening_compile_options -fstack-clash-protection)
endif()
check_cxx_compiler_flag(-fcf-protection WRENFOLD_HAS_CF_PROTECTION)
if(WRENFOLD_HAS_CF_PROTECTION)
    list(APPEND hardening_compile_options -fcf-protection)
endif()

add_compile_options("$<$<CONFIG:Release>:${hardening_compile_options}>")
add_link_options("$<$<CONFIG:Release>:LINKER:-z,relro,-z,now>")
