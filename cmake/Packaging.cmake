# The Debian package, built with "cpack -G DEB". It installs under the prefix
# the build is configured with, /usr for a package of the system.
set(CPACK_PACKAGE_NAME wrenfold-parser)
set(CPACK_PACKAGE_VENDOR "Wrenfold")
# The project's own address under the reserved top-level domain "invalid":
# it names the maintainers as a group and claims no one's real mailbox.
set(CPACK_PACKAGE_CONTACT "Wrenfold Match.log parser developers <developers@wrenfold-parser.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "copy every file a match log lists into one folder")
set(CPACK_PACKAGE_DESCRIPTION "\
A small desktop tool with one window. An outside tool leaves a match log on
a drive: a text file listing files on that drive among a few banner lines.
Given the path of that log and of an existing output folder, the tool copies
every listed file into the folder under its bare name and reports how many
lines it read and how many files it copied.

Drive-style paths such as C:\\MATCH.LOG are read from the root of the file
system. A tracker tune plays while the window is open.")
# Written to CPack's configuration as they are, backslash included.
set(CPACK_VERBATIM_VARIABLES ON)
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

# What Debian wants beside every package's files: the licence in its
# machine-readable form and the changelog.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
wrenfold_install_gzipped(${WRENFOLD_CHANGELOG} ${CMAKE_INSTALL_DOCDIR})

include(CPack)
