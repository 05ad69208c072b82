# Desktop integration and the Debian package: the launcher entries, the icon, the AppStream
# metainfo and the manual page are installed beside the program, and CPack makes a .deb of the
# installed tree (scripts/package).

set(KORVEL_APP_ID io.github.korvel.Korvel)
# The date of PROJECT_VERSION's release, shown by the manual page and the metainfo: move it
# with the version.
set(KORVEL_RELEASE_DATE 2026-12-16)
set(KORVEL_HOMEPAGE https://korvel.github.io/)
set(KORVEL_ICON_SIZES 16 22 24 32 48 64 128 256 512)

set(korvel_pkg_src ${CMAKE_SOURCE_DIR}/packaging)
set(korvel_pkg_out ${CMAKE_BINARY_DIR}/packaging)
configure_file(${korvel_pkg_src}/korvel.1.in ${korvel_pkg_out}/korvel.1 @ONLY)
configure_file(${korvel_pkg_src}/${KORVEL_APP_ID}.metainfo.xml.in
               ${korvel_pkg_out}/${KORVEL_APP_ID}.metainfo.xml @ONLY)

# Debian keeps manual pages compressed; -n leaves the time stamp out so the file is the same
# on every build.
add_custom_command(OUTPUT ${korvel_pkg_out}/korvel.1.gz
  COMMAND gzip -9nkf korvel.1
  DEPENDS ${korvel_pkg_out}/korvel.1
  WORKING_DIRECTORY ${korvel_pkg_out} VERBATIM)
set(korvel_pkg_files ${korvel_pkg_out}/korvel.1.gz)

# The bitmap icons are rendered from the one drawing, for desktops that do not scale SVG.
set(korvel_icon_svg ${korvel_pkg_src}/${KORVEL_APP_ID}.svg)
find_program(RSVG_CONVERT rsvg-convert)
if(RSVG_CONVERT)
  foreach(size ${KORVEL_ICON_SIZES})
    set(dir ${korvel_pkg_out}/icons/${size}x${size})
    add_custom_command(OUTPUT ${dir}/${KORVEL_APP_ID}.png
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${dir}/${KORVEL_APP_ID}.png ${korvel_icon_svg}
      DEPENDS ${korvel_icon_svg} VERBATIM)
    list(APPEND korvel_pkg_files ${dir}/${KORVEL_APP_ID}.png)
    install(FILES ${dir}/${KORVEL_APP_ID}.png DESTINATION share/icons/hicolor/${size}x${size}/apps)
  endforeach()
else()
  message(WARNING "rsvg-convert not found (Debian: librsvg2-bin): only the SVG icon is installed")
endif()
add_custom_target(korvel_desktop_files ALL DEPENDS ${korvel_pkg_files})

install(FILES ${korvel_icon_svg} DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${korvel_pkg_src}/${KORVEL_APP_ID}.desktop ${korvel_pkg_src}/${KORVEL_APP_ID}.Terminal.desktop
        DESTINATION share/applications)
install(FILES ${korvel_pkg_out}/${KORVEL_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${korvel_pkg_out}/korvel.1.gz DESTINATION share/man/man1)

# The Debian package: korvel_<version>_amd64.deb, installing under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Korvel developers")
set(CPACK_PACKAGE_CONTACT "The Korvel developers <korvel@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "track your net worth on this computer")
# Given line by line: the control file shows them as they are, and Debian wants them short.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Korvel keeps investment, pension, bank, house, debt and other accounts in one"
  "SQLite file, values them (live market prices, the UK House Price Index, debt"
  "payoff plans, money-weighted returns) and shows everything in one dashboard,"
  "in a native window served by a small HTTP API on 127.0.0.1. The only outbound"
  "traffic is market prices and house prices.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KORVEL_HOMEPAGE})
# The shared libraries the program and the window module need come from dpkg-shlibdeps.
# The certificates are no library: without them every market and house price fetch fails.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
