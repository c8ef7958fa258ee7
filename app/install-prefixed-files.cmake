# Run by the install: writes the desktop entry and the manual pages for the
# prefix being installed to. A DESTDIR only stages the files and stays out of
# the paths they name.
foreach(dir bindir datadir libdir mandir)
    cmake_path(ABSOLUTE_PATH wrenfold_${dir} BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" OUTPUT_VARIABLE ${dir})
endforeach()
set(WRENFOLD_PROGRAM ${bindir}/wrenfold-parser)
set(WRENFOLD_TUNE_DIR ${datadir}/wrenfold-parser)
set(WRENFOLD_AUDIO_DIR ${libdir}/wrenfold-parser)
# As install(FILES) would have them, whatever the builder's umask made of the
# configured copies.
set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

set(entry ${wrenfold_binary_dir}/${WRENFOLD_APPSTREAM_ID}.desktop)
configure_file(${wrenfold_source_dir}/wrenfold-parser.desktop.in ${entry} @ONLY)
file(INSTALL ${entry} DESTINATION ${datadir}/applications PERMISSIONS ${readable})

foreach(page wrenfold-parser wrenfold-collect)
    set(manual ${wrenfold_binary_dir}/${page}.1)
    configure_file(${wrenfold_source_dir}/${page}.1.in ${manual} @ONLY)
    file(INSTALL ${manual} DESTINATION ${mandir}/man1 PERMISSIONS ${readable})
endforeach()
