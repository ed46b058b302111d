# Installation and the packages.
#
#   cmake --install build [--prefix DIR]     (DESTDIR is honoured)
#   cd build && cpack -G DEB                  (quillan_<version>_<arch>.deb)
#   cd build-windows && cpack -G ZIP          (quillan-<version>-win64.zip)

set(CPACK_PACKAGE_NAME quillan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/install-windows.cmake)
  return()
endif()

include(GNUInstallDirs)

# The stripped, marked copy of the program (see CMakeLists.txt).
install(PROGRAMS ${QUILLAN_SHIPPED} DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/quillan.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The documents the README links, beside it as in the sources.
file(GLOB QUILLAN_DOCUMENTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/*.md)
install(FILES ${QUILLAN_DOCUMENTS} DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc)
install(FILES ${PROJECT_SOURCE_DIR}/doc/quillan-results.schema.json DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The systemd service and its daily timer (quillan@SERVER.service and
# .timer), with the installed program's path.
set(QUILLAN_SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING
    "Where the systemd units go, below the installation prefix")
# The service names the program by the prefix of the installation itself
# (cmake --install --prefix, or the package's /usr).
install(CODE "
  set(QUILLAN_INSTALLED_BINARY \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quillan\")
  configure_file(\"${PROJECT_SOURCE_DIR}/dist/systemd/quillan@.service.in\"
                 \"${PROJECT_BINARY_DIR}/systemd/quillan@.service\" @ONLY)")
# For the check of the units in the build folder: the built program.
set(QUILLAN_INSTALLED_BINARY ${CMAKE_INSTALL_FULL_BINDIR}/quillan)
configure_file(${PROJECT_SOURCE_DIR}/dist/systemd/quillan@.service.in
               ${PROJECT_BINARY_DIR}/systemd/quillan@.service @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/dist/systemd/quillan@.timer
               ${PROJECT_BINARY_DIR}/systemd/quillan@.timer COPYONLY)
configure_file(${PROJECT_SOURCE_DIR}/dist/systemd/quillan-mail@.service
               ${PROJECT_BINARY_DIR}/systemd/quillan-mail@.service COPYONLY)
install(FILES ${PROJECT_BINARY_DIR}/systemd/quillan@.service
              ${PROJECT_BINARY_DIR}/systemd/quillan@.timer
        DESTINATION ${QUILLAN_SYSTEMD_UNIT_DIR})
# The clean-up of the service's dated results (systemd-tmpfiles).
set(QUILLAN_TMPFILES_DIR lib/tmpfiles.d CACHE STRING
    "Where the tmpfiles.d configuration goes, below the installation prefix")
install(FILES ${PROJECT_SOURCE_DIR}/dist/tmpfiles/quillan.conf DESTINATION ${QUILLAN_TMPFILES_DIR})

# The example service that mails a failed audit's output (OnFailure=) is
# not a unit of its own: it needs a mail command the package does not bring.
install(FILES ${PROJECT_SOURCE_DIR}/doc/examples/QUILLAN.INI
              ${PROJECT_SOURCE_DIR}/doc/examples/SAMPLE.QLN
              ${PROJECT_SOURCE_DIR}/dist/systemd/quillan-mail@.service
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_CONTACT "Quillan developers <quillan@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "audit the program files installed on a file server")
set(CPACK_PACKAGE_DESCRIPTION [[
Quillan surveys the directories named in its configuration for files with
the configured name endings, reads the version text embedded in each file,
and compares every file by name, size, date and version with the files the
configuration expects and with per-product reference lists. The result is a
paginated, printable report with one verdict per file: ok, the expected data
the file deviates from, or ?? for a file nobody expects. Deviations are also
echoed on the console.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# The run-time libraries come from dpkg-shlibdeps where it is installed (it
# is part of dpkg-dev); otherwise those of any C++ program built with GCC,
# and OpenSSL's libcrypto.
find_program(QUILLAN_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QUILLAN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libssl3")
endif()

include(CPack)

if(QUILLAN_TESTS)
  add_test(NAME install_package
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install_test.sh ${CMAKE_COMMAND}
                   ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}
                   ${CMAKE_INSTALL_PREFIX} ${PROJECT_VERSION})
  set_tests_properties(install_package PROPERTIES TIMEOUT 600)
  add_test(NAME systemd_units
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/systemd_units_test.sh
                   ${PROJECT_BINARY_DIR}/systemd $<TARGET_FILE:quillan>)
  set_tests_properties(systemd_units PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
  # The sanitizers' own start-up makes calls the service's filter refuses:
  # the sandbox is checked on a plain build only.
  if(NOT QUILLAN_SANITIZE AND NOT QUILLAN_TSAN)
    add_test(NAME service_sandbox
             COMMAND sh ${PROJECT_SOURCE_DIR}/tests/service_sandbox_test.sh $<TARGET_FILE:quillan>)
    set_tests_properties(service_sandbox PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
  endif()
  add_test(NAME tmpfiles_clean
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/tmpfiles_test.sh
                   ${PROJECT_SOURCE_DIR}/dist/tmpfiles/quillan.conf)
  set_tests_properties(tmpfiles_clean PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
endif()
