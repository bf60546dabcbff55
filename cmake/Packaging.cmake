# Installing the programs with their data, the desktop entry, the icon, the manual pages,
# the AppStream metainfo, the MIME type of .lg files and the bash completion, and the
# Debian package made from that installation (make package: a build configured with the
# prefix /usr, so that the programs find their data where the package puts it).
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/Manpages.cmake)

# The desktop program when it is built; otherwise the menu entry opens the terminal
# program in a terminal.
if(TARGET tessaly)
  install(TARGETS tessaly RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # A Logo file opened from the file manager is loaded at start-up.
  set(TESSALY_DESKTOP_EXEC "tessaly %f")
  set(TESSALY_DESKTOP_TERMINAL false)
  set(TESSALY_DESKTOP_MIME "MimeType=text/x-logo;")
else()
  set(TESSALY_DESKTOP_EXEC tessaly-cli)
  set(TESSALY_DESKTOP_TERMINAL true)
  set(TESSALY_DESKTOP_MIME "")
endif()
configure_file(${PROJECT_SOURCE_DIR}/data/tessaly.desktop.in
               ${PROJECT_BINARY_DIR}/tessaly.desktop @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tessaly.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/tessaly.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The date of this build (SOURCE_DATE_EPOCH when set) for the release and the changelog.
string(TIMESTAMP TESSALY_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP TESSALY_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/data/org.tessaly.tessaly.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/org.tessaly.tessaly.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/org.tessaly.tessaly.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/data/tessaly-mime.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME tessaly.xml)
foreach(program tessaly tessaly-cli)
  install(FILES ${PROJECT_SOURCE_DIR}/data/tessaly.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
endforeach()

set(CPACK_PACKAGE_NAME tessaly)
set(CPACK_PACKAGE_VENDOR "Tessaly Developers")
set(CPACK_PACKAGE_CONTACT "Tessaly Developers <devel@tessaly.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://tessaly.org/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Logo environment with turtle graphics")
# One string: a CMake list would join its parts with semicolons.
# The synopsis line is CPACK_PACKAGE_DESCRIPTION_SUMMARY.
set(CPACK_PACKAGE_DESCRIPTION "Tessaly is an interpreter of the Logo language with a turtle that draws on
a canvas. The desktop program has a Commander, an editor, help pages and
dialogs built by Logo programs; the terminal program, tessaly-cli, runs
Logo for scripts and pipes.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(TESSALY_DEB_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Debug symbols are not shipped: the installed programs are stripped, and lose the
# compiler's notes as well, as Debian's own packaging tools strip them.
set(CPACK_STRIP_FILES ON)
install(CODE "set(TESSALY_OBJCOPY \"${CMAKE_OBJCOPY}\")")
install(CODE [[
  if(CMAKE_INSTALL_DO_STRIP)
    file(GLOB programs "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/tessaly*")
    foreach(program IN LISTS programs)
      execute_process(COMMAND "${TESSALY_OBJCOPY}" --remove-section=.comment --remove-section=.note
                              "${program}" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()
]])
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
find_program(TESSALY_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TESSALY_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6") # the plugin that draws the SVG window icon
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6widgets6, libqt6gui6, libreadline8, libqt6svg6")
endif()

# /usr/share/doc/tessaly: the copyright in the machine-readable format and the Debian
# changelog, compressed without a time stamp.
set(TESSALY_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tessaly)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.Debian.in
               ${PROJECT_BINARY_DIR}/packaging/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
  COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/packaging/changelog.Debian
          > ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.Debian)
add_custom_target(package_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
              ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
        DESTINATION ${TESSALY_DOC_DIR})
# What lintian reports and the package means to do, each with its reason.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tessaly)
include(CPack)
