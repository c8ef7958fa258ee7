# wrenfold_install_gzipped(FILE DESTINATION): installs FILE compressed as
# Debian wants it, at the highest level and without the name and time that
# would make two builds of the same source differ.
function(wrenfold_install_gzipped file destination)
    cmake_path(GET file FILENAME name)
    set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
    add_custom_command(
        OUTPUT ${compressed}
        COMMAND gzip -9n --stdout ${file} > ${compressed}
        DEPENDS ${file}
        VERBATIM)
    add_custom_target(gzip-${name} ALL DEPENDS ${compressed})
    install(FILES ${compressed} DESTINATION ${destination})
endfunction()
