# SPDX-License-Identifier: GPL-3.0-or-later
# Tollisk as a desktop program: the application id, the desktop entry, the
# icons, the AppStream metadata, the manual page, the help pages, the install
# layout and the Debian package.
#
# The build tree gets the share/ layout of an installed tree, so the built
# program in bin/ finds its help pages at bin/../share/tollisk/help exactly as an
# installed one does under any prefix.

# One id names the desktop entry, the metadata and the icon; it is stated once,
# in res/ApplicationId.h, which the program reads too.
set(_tollisk_id_header "${PROJECT_SOURCE_DIR}/res/ApplicationId.h")
file(STRINGS "${_tollisk_id_header}" _tollisk_id_line REGEX "kApplicationId\\[\\] = \"[^\"]+\"")
string(REGEX REPLACE ".*\"([^\"]+)\".*" "\\1" TOLLISK_APP_ID "${_tollisk_id_line}")
if(NOT TOLLISK_APP_ID MATCHES "^[A-Za-z0-9_.-]+$")
  message(FATAL_ERROR "No application id found in ${_tollisk_id_header}")
endif()

# The maker's web site and e-mail address are stated once, in res/SiteAddress.h:
# a domain and the address's name at it. The package's maintainer is that address.
set(_tollisk_site_header "${PROJECT_SOURCE_DIR}/res/SiteAddress.h")
file(STRINGS "${_tollisk_site_header}" _tollisk_domain_line REGEX "^#define TOLLISK_MAKER_DOMAIN \"[^\"]+\"")
string(REGEX REPLACE ".*\"([^\"]+)\".*" "\\1" TOLLISK_SITE_DOMAIN "${_tollisk_domain_line}")
file(STRINGS "${_tollisk_site_header}" _tollisk_mail_line REGEX "kMakerMailAddress\\[\\] = \"[^\"]+@\" TOLLISK_MAKER_DOMAIN")
string(REGEX REPLACE ".*\"([^\"]+@)\".*" "\\1" _tollisk_mail_name "${_tollisk_mail_line}")
if(NOT TOLLISK_SITE_DOMAIN MATCHES "^[a-z0-9.-]+$" OR NOT _tollisk_mail_name MATCHES "^[a-z0-9._-]+@$")
  message(FATAL_ERROR "No maker's domain and e-mail address found in ${_tollisk_site_header}")
endif()
set(TOLLISK_SITE_ADDRESS "https://${TOLLISK_SITE_DOMAIN}")
set(TOLLISK_MAINTAINER "Tollisk developers <${_tollisk_mail_name}${TOLLISK_SITE_DOMAIN}>")

# Every version has its release entry in the metadata; its date is the release
# date the manual page and the package's change log show.
set(_tollisk_metainfo_in "${PROJECT_SOURCE_DIR}/res/tollisk.metainfo.xml.in")
file(STRINGS "${_tollisk_metainfo_in}" _tollisk_release REGEX "<release version=\"${PROJECT_VERSION}\"")
string(REGEX REPLACE ".* date=\"([0-9-]+)\".*" "\\1" TOLLISK_RELEASE_DATE "${_tollisk_release}")
if(NOT TOLLISK_RELEASE_DATE MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
  message(FATAL_ERROR "${_tollisk_metainfo_in} has no release entry with a date for version ${PROJECT_VERSION}")
endif()

# Paths the manual page names, as installed.
set(TOLLISK_MAN_LIBDIR "${CMAKE_INSTALL_PREFIX}/lib")
set(TOLLISK_MAN_DATADIR "${CMAKE_INSTALL_FULL_DATADIR}")

set(_tollisk_share "${CMAKE_BINARY_DIR}/share")
set(TOLLISK_DESKTOP_FILE "${_tollisk_share}/applications/${TOLLISK_APP_ID}.desktop")
set(TOLLISK_METAINFO_FILE "${_tollisk_share}/metainfo/${TOLLISK_APP_ID}.metainfo.xml")
set(TOLLISK_MAN_PAGE "${_tollisk_share}/man/man1/tollisk.1")
configure_file(${PROJECT_SOURCE_DIR}/res/tollisk.desktop.in "${TOLLISK_DESKTOP_FILE}" @ONLY)
configure_file("${_tollisk_metainfo_in}" "${TOLLISK_METAINFO_FILE}" @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/res/tollisk.1.in "${TOLLISK_MAN_PAGE}" @ONLY)

# The help pages, copied into the build tree's share/tollisk/help whenever they
# change; the program looks for them there, as it does in an installed tree.
set(TOLLISK_HELP_DIR "${CMAKE_BINARY_DIR}/${TOLLISK_HELP_SUBDIR}")
file(GLOB TOLLISK_HELP_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/res/help/*)
set(_tollisk_help_copies)
foreach(page ${TOLLISK_HELP_FILES})
  get_filename_component(name "${page}" NAME)
  add_custom_command(OUTPUT "${TOLLISK_HELP_DIR}/${name}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${page}" "${TOLLISK_HELP_DIR}/${name}"
    DEPENDS "${page}"
    COMMENT "Help page ${name}"
    VERBATIM)
  list(APPEND _tollisk_help_copies "${TOLLISK_HELP_DIR}/${name}")
endforeach()
add_custom_target(tollisk_help ALL DEPENDS ${_tollisk_help_copies})
add_dependencies(tollisk tollisk_help)

# Installation. bin/tollisk and lib/tollisk/ come with their targets.
install(FILES "${TOLLISK_DESKTOP_FILE}" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${TOLLISK_METAINFO_FILE}" DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES "${TOLLISK_MAN_PAGE}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The systemd user unit of the run without a window (systemctl --user enable --now tollisk).
set(TOLLISK_SERVICE_FILE "${CMAKE_BINARY_DIR}/tollisk.service")
configure_file(${PROJECT_SOURCE_DIR}/res/tollisk.service.in "${TOLLISK_SERVICE_FILE}" @ONLY)
install(FILES "${TOLLISK_SERVICE_FILE}" DESTINATION lib/systemd/user)
install(FILES ${TOLLISK_HELP_FILES} DESTINATION ${TOLLISK_HELP_SUBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/res/copyright DESTINATION ${TOLLISK_DOC_SUBDIR})
# The doc folder points at the help pages for whoever looks for them there: a
# relative link, made in the build tree and installed as a link.
file(RELATIVE_PATH _tollisk_help_from_doc "/${TOLLISK_DOC_SUBDIR}" "/${TOLLISK_HELP_SUBDIR}")
set(_tollisk_help_link "${CMAKE_BINARY_DIR}/doc-links/help")
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/doc-links")
file(REMOVE "${_tollisk_help_link}")
file(CREATE_LINK "${_tollisk_help_from_doc}" "${_tollisk_help_link}" SYMBOLIC)
install(FILES "${_tollisk_help_link}" DESTINATION ${TOLLISK_DOC_SUBDIR})

# The icon theme entries: every size that res/make_icons.py draws, and the scalable picture.
file(GLOB _tollisk_icons CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/res/icons/tollisk-*.png)
set(TOLLISK_ICON_SIZES)
foreach(icon ${_tollisk_icons})
  string(REGEX REPLACE ".*/tollisk-([0-9]+)\\.png$" "\\1" size "${icon}")
  list(APPEND TOLLISK_ICON_SIZES ${size})
  install(FILES "${icon}" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME ${TOLLISK_APP_ID}.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/res/icons/tollisk.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  RENAME ${TOLLISK_APP_ID}.svg)

# The Debian package (scripts/package).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tollisk)
set(CPACK_PACKAGE_VENDOR Corvane)
set(CPACK_PACKAGE_CONTACT "${TOLLISK_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${TOLLISK_SITE_ADDRESS}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sound recorder with a time-shift buffer")
set(CPACK_PACKAGE_DESCRIPTION
  "Tollisk captures the sound input into a ring of memory that holds the most
recent seconds of sound (half a minute by default, up to ten minutes), so a
recording begins with what was heard before Record was pressed and goes on
until Stop or an automatic stop time. It writes WAV files in sixteen PCM
formats, lossless FLAC files in the same formats, or MP3 files, shows a
level meter with volume advice, and lives in
the task bar, the system tray or both. A second start hands its request to
the running instance, so a desktop action or a keyboard shortcut can start
a timed recording.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Help pages open in the desktop's browser through xdg-open; on a Wayland
# session the window is the compositor's own, not XWayland's; Qt's own
# dialogs and buttons (Save As, Cancel, Yes, No) speak the user's language
# only with Qt's translations installed.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt6-wayland, qt6-translations-l10n")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Strips the binaries, compresses the manual page and adds the change log.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianPackage.cmake)
set(CPACK_TOLLISK_RELEASE_DATE "${TOLLISK_RELEASE_DATE}")
set(CPACK_TOLLISK_MANDIR "${CMAKE_INSTALL_MANDIR}")
set(CPACK_TOLLISK_DOCDIR "${TOLLISK_DOC_SUBDIR}")
include(CPack)
