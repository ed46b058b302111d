# The Windows package: a ZIP file with quillan.exe, the README and the
# documents of doc/, the annotated examples and the manual page as plain
# text (CR LF line ends, so that Notepad shows it), everything in one folder
# quillan-<version>-win64.
#
#   cd build-windows && cpack -G ZIP

find_program(QUILLAN_GROFF groff)
set(manual_text ${PROJECT_BINARY_DIR}/quillan.txt)
if(QUILLAN_GROFF)
  add_custom_command(OUTPUT ${manual_text}
    COMMAND ${CMAKE_COMMAND} -DGROFF=${QUILLAN_GROFF} -DPAGE=${PROJECT_BINARY_DIR}/quillan.1
            -DOUT=${manual_text} -P ${CMAKE_CURRENT_LIST_DIR}/manual-text.cmake
    DEPENDS ${PROJECT_BINARY_DIR}/quillan.1 ${CMAKE_CURRENT_LIST_DIR}/manual-text.cmake
    VERBATIM)
  add_custom_target(manual_text ALL DEPENDS ${manual_text})
  install(FILES ${manual_text} DESTINATION .)
else()
  message(WARNING "groff not found: the package goes without quillan.txt")
endif()

# The stripped, marked copy of the program (see CMakeLists.txt).
install(PROGRAMS ${QUILLAN_SHIPPED} DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
# The documents the README links, beside it as in the sources.
file(GLOB QUILLAN_DOCUMENTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/*.md)
install(FILES ${QUILLAN_DOCUMENTS} DESTINATION doc)
install(FILES ${PROJECT_SOURCE_DIR}/doc/examples/QUILLAN.INI
              ${PROJECT_SOURCE_DIR}/doc/examples/SAMPLE.QLN
        DESTINATION examples)

set(CPACK_GENERATOR ZIP)
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_FILE_NAME quillan-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
