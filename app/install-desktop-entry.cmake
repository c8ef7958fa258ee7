# Run by the install: writes the desktop entry for the prefix being installed
# to. A DESTDIR only stages the files and stays out of the entry's paths.
cmake_path(ABSOLUTE_PATH wrenfold_bindir BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" OUTPUT_VARIABLE bindir)
cmake_path(ABSOLUTE_PATH wrenfold_datadir BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" OUTPUT_VARIABLE datadir)
set(WRENFOLD_PROGRAM ${bindir}/wrenfold-parser)
set(WRENFOLD_TUNE_DIR ${datadir}/wrenfold-parser)
configure_file(${wrenfold_entry_template} ${wrenfold_entry} @ONLY)
file(INSTALL ${wrenfold_entry} DESTINATION ${datadir}/applications)
