# The Debian package, built with "cpack -G DEB". Configure that build with
# -DCMAKE_INSTALL_PREFIX=/usr: the desktop entry and the program's way to its
# audio library are fixed from the prefix at configure time, so the package
# installs under the same prefix.
set(CPACK_PACKAGE_NAME wrenfold-parser)
set(CPACK_PACKAGE_VENDOR "Wrenfold")
set(CPACK_PACKAGE_CONTACT "Wrenfold Match.log parser developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Copies every file a match log lists into one folder")
set(CPACK_PACKAGE_DESCRIPTION "A small window that reads a match log, copies every file the log lists \
into one output folder under its bare name, and reports how many lines it read and how many files \
it copied, with a tracker tune playing meanwhile.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Runtime dependencies come from the libraries the program and the audio
# library are linked with. The audio library lives in a private directory;
# dpkg-shlibdeps runs in the staging root, hence the path relative to it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
file(RELATIVE_PATH private_library_dir / ${CMAKE_INSTALL_FULL_LIBDIR}/wrenfold-parser)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${private_library_dir})

include(CPack)
