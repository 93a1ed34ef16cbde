# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
#
# Installation and packaging: the program, its manual page, the README and
# the examples under the usual directories of the chosen prefix, and a
# Debian package built by CPack (`cpack` in the build directory).
include(GNUInstallDirs)

set(ZARVO_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/zarvo)
set(ZARVO_PACKAGE_MAINTAINER "ZARVO developers <zarvo@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

install(TARGETS zarvo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Debian keeps manual pages compressed (gzip -9n: no name or time stamp,
# so the package is reproducible); elsewhere, or without gzip, the page is
# installed as it is, which man reads as well.
set(ZARVO_MAN_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/docs/zarvo.1)
find_program(ZARVO_GZIP gzip)
if(UNIX AND ZARVO_GZIP)
  set(ZARVO_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/zarvo.1.gz)
  add_custom_command(
    OUTPUT ${ZARVO_MAN_PAGE}
    COMMAND ${CMAKE_COMMAND} -E copy ${ZARVO_MAN_SOURCE}
            ${CMAKE_CURRENT_BINARY_DIR}/zarvo.1
    COMMAND ${ZARVO_GZIP} -9nf ${CMAKE_CURRENT_BINARY_DIR}/zarvo.1
    DEPENDS ${ZARVO_MAN_SOURCE}
    COMMENT "Compressing the manual page")
  add_custom_target(zarvo_man ALL DEPENDS ${ZARVO_MAN_PAGE})
else()
  set(ZARVO_MAN_PAGE ${ZARVO_MAN_SOURCE})
endif()
install(FILES ${ZARVO_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES README.md DESTINATION ${ZARVO_DOC_DIR})

# The licence as Debian keeps it (/usr/share/doc/zarvo/copyright, in the
# machine-readable format), made from LICENSE so that there is one text.
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE ZARVO_LICENSE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" ZARVO_LICENSE_LINE
             "${ZARVO_LICENSE}")
set(ZARVO_COPYRIGHT "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n" "" ZARVO_LICENSE_TEXT
                     "${ZARVO_LICENSE}")
string(STRIP "${ZARVO_LICENSE_TEXT}" ZARVO_LICENSE_TEXT)
string(REPLACE "\n\n" "\n.\n" ZARVO_LICENSE_TEXT "${ZARVO_LICENSE_TEXT}")
string(REPLACE "\n" "\n " ZARVO_LICENSE_TEXT " ${ZARVO_LICENSE_TEXT}")
configure_file(cmake/debian/copyright.in ${CMAKE_CURRENT_BINARY_DIR}/copyright
               @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright
        DESTINATION ${ZARVO_DOC_DIR})

# The changelog, compressed as Debian keeps it (gzip -9n, as the manual
# page); a native package's is changelog.gz.
set(ZARVO_CHANGELOG_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/changelog)
if(UNIX AND ZARVO_GZIP)
  set(ZARVO_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
  add_custom_command(
    OUTPUT ${ZARVO_CHANGELOG}
    COMMAND ${CMAKE_COMMAND} -E copy ${ZARVO_CHANGELOG_SOURCE}
            ${CMAKE_CURRENT_BINARY_DIR}/changelog
    COMMAND ${ZARVO_GZIP} -9nf ${CMAKE_CURRENT_BINARY_DIR}/changelog
    DEPENDS ${ZARVO_CHANGELOG_SOURCE}
    COMMENT "Compressing the changelog")
  add_custom_target(zarvo_changelog ALL DEPENDS ${ZARVO_CHANGELOG})
else()
  set(ZARVO_CHANGELOG ${ZARVO_CHANGELOG_SOURCE})
endif()
install(FILES ${ZARVO_CHANGELOG} DESTINATION ${ZARVO_DOC_DIR})
install(FILES examples/zarvo.cfg.example
        DESTINATION ${ZARVO_DOC_DIR}/examples)
# The bundled example system and the script that runs ZARVO on a copy of
# it: `run-example.sh /usr/bin/zarvo` works from the installed tree too.
install(DIRECTORY examples/fido DESTINATION ${ZARVO_DOC_DIR}/examples)
install(PROGRAMS examples/run-example.sh
        DESTINATION ${ZARVO_DOC_DIR}/examples)
# The cron wrapper: ZARVO and the tosser under the lock, quiet on success.
install(PROGRAMS examples/fido-attach.sh
        DESTINATION ${ZARVO_DOC_DIR}/examples)

# The systemd units, installed and not enabled, in the prefix's unit
# directory: /usr/lib/systemd/system for the package (systemd reads it on
# every Debian system, and lintian takes it as it takes /lib), and
# /usr/local/lib/systemd/system, which systemd reads as well, for a local
# install.  The service names the program where the prefix puts it, so it
# is written at install time, with the prefix then in force (CPack's
# /usr, or the one `cmake --install --prefix` gives).
if(UNIX)
  set(ZARVO_UNIT_DIR lib/systemd/system)
  install(FILES systemd/zarvo.timer systemd/zarvo.path
          DESTINATION ${ZARVO_UNIT_DIR})
  set(ZARVO_SERVICE_IN ${CMAKE_CURRENT_SOURCE_DIR}/systemd/zarvo.service.in)
  set(ZARVO_SERVICE ${CMAKE_CURRENT_BINARY_DIR}/zarvo.service)
  install(CODE "
    set(ZARVO_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/zarvo\")
    file(READ \"${ZARVO_SERVICE_IN}\" unit)
    string(CONFIGURE \"\${unit}\" unit @ONLY)
    file(WRITE \"${ZARVO_SERVICE}\" \"\${unit}\")
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${ZARVO_UNIT_DIR}\"
         TYPE FILE FILES \"${ZARVO_SERVICE}\")")
endif()

# ---- Debian package ----

set(CPACK_PACKAGE_NAME zarvo)
set(CPACK_PACKAGE_VENDOR "ZARVO developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ZARVO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "turn FidoNet file-attach lists into FTS-0001 file-attach messages")
set(CPACK_PACKAGE_DESCRIPTION
    "ZARVO bridges two kinds of FidoNet mail software on one system. It turns
every BinkleyTerm-style file-attach list (NNNNnnnn.?LO) in an outbound
directory into FTS-0001 stored file-attach messages (N.MSG), one per listed
file, keeping flavour, points and send options, deletes the converted lists,
and then deletes later duplicate file-attach messages. It runs unattended,
from cron or a mailer event, honours FTS-5005 busy flags and reports on
standard output.")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_DEBIAN_PACKAGE_NAME zarvo)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZARVO_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "binkd, crashmail")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Depends from the libraries the program really links (dpkg-shlibdeps,
# in dpkg-dev); without it, the C and C++ runtimes of current Debian.
find_program(ZARVO_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ZARVO_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12)")
endif()

include(CPack)
