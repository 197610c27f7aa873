# Install rules shared by the install step (`make run`) and the Debian package (`make package`):
# the program and its assets, the launcher, the desktop integration, the man page and the
# firewall profiles.
include(GNUInstallDirs)

# One application id for the menu entry, the autostart entry, the metainfo and the icon.
set(CW_APP_ID "org.chatterwick.Chatterwick2")
set(CW_PACKAGE_VERSION "2.0.0.216~beta1")
set(CW_HOMEPAGE "https://chatterwick.org" CACHE STRING
    "Project home page; the metainfo's screenshots are under its docs/")
set(CW_ASSET_DIR ${CMAKE_INSTALL_FULL_DATADIR}/chatterwick2)

install(TARGETS chatterwick2 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# What the program opens by bare name from its working directory.
install(FILES assets/Active.ico assets/deActive.ico assets/Sending.ico assets/Msg.wav
    assets/help.htm DESTINATION ${CMAKE_INSTALL_DATADIR}/chatterwick2)

# The launcher: the installed one, and one that runs the program from this build tree (what
# `make run` starts where it cannot install).
set(CW_LAUNCH_ASSETS ${CW_ASSET_DIR})
set(CW_LAUNCH_PROGRAM ${CMAKE_INSTALL_FULL_BINDIR}/chatterwick2)
configure_file(scripts/chatterwick2-launch.in ${CMAKE_CURRENT_BINARY_DIR}/chatterwick2-launch @ONLY)
set(CW_LAUNCH_ASSETS ${CMAKE_CURRENT_SOURCE_DIR}/assets)
set(CW_LAUNCH_PROGRAM ${CMAKE_CURRENT_BINARY_DIR}/chatterwick2)
configure_file(scripts/chatterwick2-launch.in ${CMAKE_CURRENT_BINARY_DIR}/chatterwick2-launch-here
    @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
install(PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/chatterwick2-launch DESTINATION ${CMAKE_INSTALL_BINDIR})

# Sets up the shared settings directory; the package's postinst and `make run` call it.
install(PROGRAMS packaging/system-dir.sh DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/chatterwick2
    RENAME system-dir)

set(CW_DATA_OUT ${CMAKE_CURRENT_BINARY_DIR}/data)
configure_file(data/${CW_APP_ID}.desktop.in ${CW_DATA_OUT}/${CW_APP_ID}.desktop @ONLY)
configure_file(data/autostart/${CW_APP_ID}.desktop.in ${CW_DATA_OUT}/autostart/${CW_APP_ID}.desktop
    @ONLY)
configure_file(data/${CW_APP_ID}.metainfo.xml.in ${CW_DATA_OUT}/${CW_APP_ID}.metainfo.xml @ONLY)
configure_file(data/chatterwick2.1.in ${CW_DATA_OUT}/chatterwick2.1 @ONLY)
add_custom_command(OUTPUT ${CW_DATA_OUT}/chatterwick2.1.gz
    COMMAND gzip -9nc ${CW_DATA_OUT}/chatterwick2.1 > ${CW_DATA_OUT}/chatterwick2.1.gz
    DEPENDS ${CW_DATA_OUT}/chatterwick2.1 VERBATIM)
# The launcher's page is the program's.
add_custom_command(OUTPUT ${CW_DATA_OUT}/chatterwick2-launch.1.gz
    COMMAND sh -c "echo .so man1/chatterwick2.1 | gzip -9nc > chatterwick2-launch.1.gz"
    WORKING_DIRECTORY ${CW_DATA_OUT} VERBATIM)
add_custom_target(cw_man_page ALL
    DEPENDS ${CW_DATA_OUT}/chatterwick2.1.gz ${CW_DATA_OUT}/chatterwick2-launch.1.gz)

install(FILES ${CW_DATA_OUT}/${CW_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# Desktops read autostart entries from /etc/xdg only, whatever the prefix.
install(FILES ${CW_DATA_OUT}/autostart/${CW_APP_ID}.desktop DESTINATION /etc/xdg/autostart)
install(FILES ${CW_DATA_OUT}/${CW_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CW_DATA_OUT}/chatterwick2.1.gz ${CW_DATA_OUT}/chatterwick2-launch.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(DIRECTORY data/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# Firewall profiles for the port. ufw reads only /etc; firewalld takes a package's services
# from /usr/lib and an administrator's from /etc.
install(FILES data/firewall/chatterwick2.ufw DESTINATION /etc/ufw/applications.d
    RENAME chatterwick2)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(CW_FIREWALLD_DIR /usr/lib/firewalld/services)
else()
    set(CW_FIREWALLD_DIR /etc/firewalld/services)
endif()
install(FILES data/firewall/chatterwick2.firewalld.xml DESTINATION ${CW_FIREWALLD_DIR}
    RENAME chatterwick2.xml)

# The Debian package. CPack rather than debian/: it packs exactly what the install rules
# above install, so the install step and the package cannot drift apart, and it needs no
# debhelper build dependencies.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME chatterwick2)
set(CPACK_PACKAGE_VERSION ${CW_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT "Chatterwick developers <maintainers@chatterwick.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "messenger for the computers of a local network")
set(CPACK_PACKAGE_DESCRIPTION
    "Every computer of the network runs the same program: it sits as an icon in\n"
    "the notification area, receives the texts that other computers send to its\n"
    "TCP port 243, shows each in a small window with a sound and keeps them in an\n"
    "archive.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${CW_HOMEPAGE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the shared libraries do not say: the tray's SVG icons and Russian box buttons, the
# sound, the neighbourhood, the capability and the settings group.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libcap2-bin, passwd, avahi-daemon, libqt6svg6, qt6-translations-l10n, libcanberra-pulse, sound-theme-freedesktop, fonts-dejavu-core, fonts-dejavu-extra, xdg-utils, libglib2.0-bin")
set(CPACK_STRIP_FILES ON)
configure_file(packaging/postinst.in ${CMAKE_CURRENT_BINARY_DIR}/packaging/postinst @ONLY)
configure_file(packaging/postrm.in ${CMAKE_CURRENT_BINARY_DIR}/packaging/postrm @ONLY)
configure_file(packaging/conffiles.in ${CMAKE_CURRENT_BINARY_DIR}/packaging/conffiles @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/packaging/postinst
    ${CMAKE_CURRENT_BINARY_DIR}/packaging/postrm ${CMAKE_CURRENT_BINARY_DIR}/packaging/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
