# The Debian package of the Linux programs: cpack -G DEB in the build
# directory (scripts/package.sh) writes packages/orvendale-update_<version>_<arch>.deb.

# Man pages go in compressed, as Debian keeps them; -n leaves the name and
# time out of the gzip header, so the same page gives the same bytes.
find_program(LTSM_GZIP gzip REQUIRED)
set(manPages)
foreach(page orvendale-update orvendale-base-sim)
  set(source ${CMAKE_SOURCE_DIR}/docs/man/${page}.1)
  set(plain ${CMAKE_BINARY_DIR}/man/${page}.1)
  add_custom_command(OUTPUT ${plain}.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
                     COMMAND ${LTSM_GZIP} -9nf ${plain}
                     DEPENDS ${source}
                     COMMENT "Compressing the man page ${page}.1"
                     VERBATIM)
  list(APPEND manPages ${plain}.gz)
endforeach()
add_custom_target(ltsm_man_pages ALL DEPENDS ${manPages})
install(FILES ${manPages} DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvendale-update)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quellbrook Systems")
set(CPACK_PACKAGE_CONTACT "Orvendale update utility maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware update utility for the Orvendale ATZB Base")
set(CPACK_PACKAGE_DESCRIPTION
    "Updates the firmware of an Orvendale ATZB Base, a base station with an ATZB
radio module on a USB serial port: wakes the Base, waits for its Reset
button, drives its boot loader through the whole firmware transfer and says
clearly how it ended.

It holds LTSM_Update, the update window; orvendale-update, the same update
from a terminal, for scripts and production lines; and orvendale-base-sim, a
simulated Base on a pseudo-terminal for trying them without a Base.

A user must be in the dialout group to open a USB serial port.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
# The build keeps its debugging information; the package does not need it.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# The libraries the programs link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The plug-in Qt loads by name at run time, which no binary links: the
# window's icon is an SVG. (The X11 platform plug-in comes with Qt's GUI
# library, which the window links.)
set(CPACK_DEBIAN_PACKAGE_DEPENDS libqt6svg6)

include(CPack)
