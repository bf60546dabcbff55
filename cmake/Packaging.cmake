# Installing the programs with their data, the desktop entry and the icon, and the Debian
# package made from that installation (cpack -G DEB, or make package).
include(GNUInstallDirs)

# The desktop program when it is built; otherwise the menu entry opens the terminal
# program in a terminal.
if(TARGET tessaly)
  install(TARGETS tessaly RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # A Logo file opened from the file manager is loaded at start-up.
  set(TESSALY_DESKTOP_EXEC "tessaly %f")
  set(TESSALY_DESKTOP_MIME "MimeType=text/x-logo;")
  set(TESSALY_DESKTOP_TERMINAL false)
else()
  set(TESSALY_DESKTOP_EXEC tessaly-cli)
  set(TESSALY_DESKTOP_MIME "")
  set(TESSALY_DESKTOP_TERMINAL true)
endif()
configure_file(${PROJECT_SOURCE_DIR}/data/tessaly.desktop.in
               ${PROJECT_BINARY_DIR}/tessaly.desktop @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tessaly.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/tessaly.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/data/tessaly-mime.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME tessaly.xml)

set(CPACK_PACKAGE_NAME tessaly)
set(CPACK_PACKAGE_VENDOR "Tessaly")
set(CPACK_PACKAGE_CONTACT "Tessaly developers <tessaly@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Logo environment with turtle graphics")
set(CPACK_PACKAGE_DESCRIPTION
    "Tessaly is an interpreter of the Logo language with a turtle that draws on a canvas, "
    "a desktop program with a Commander, an editor and help pages, and a terminal program "
    "for scripts.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
find_program(TESSALY_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TESSALY_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6") # the plugin that draws the SVG window icon
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6widgets6, libqt6gui6, libreadline8, libqt6svg6")
endif()
include(CPack)
