# The Debian package: both programs, the stand-in, the font, the desktop entry and the
# nightly units, installed under /usr whatever prefix the build folder has
# (scripts/package.sh).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME torvex-dbtool)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_CONTACT "Torvex DbTool developers <dbtool@torvex.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "database maintenance tool of the Torvex business software")
set(CPACK_PACKAGE_DESCRIPTION
    "Connects to the SQL Server that holds the Torvex databases, checks, backs up,\n\
verifies, restores, detaches and attaches them in one window (DbTool), and\n\
checks, backs up and verifies them every night without anyone (dbtool-backup,\n\
with a systemd timer that is off until enabled).")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries from the programs' own links; the ODBC driver and the fonts are loaded at
# run time, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "tdsodbc, unixodbc, fontconfig, qt6-qpa-plugins")
# The install rules place /etc and /lib/systemd files by the prefix, so the package is
# staged with the real prefix under DESTDIR.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Debian's documentation files: the copyright and the changelog, compressed as policy asks.
set(package_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${package_changelog}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND gzip -9nc ${CMAKE_CURRENT_LIST_DIR}/changelog > ${package_changelog}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog)
add_custom_target(package_changelog ALL DEPENDS ${package_changelog})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${package_changelog}
    DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(CPack)
