# cmake -DFILE=quillan -DSHIPPED=shipped/quillan -DMARKER=VeRsIoN=3.00
#       -DCONTAINER=ELF|PE|none -DOBJCOPY=objcopy -DSTRIP=strip -P ship-program.cmake
#
# Run after every link of FILE, which the link step has just written afresh:
# SHIPPED becomes FILE without symbols and debug information, the copy the
# packages install; then both carry the version marker at their end.
#   ELF   the marker goes into a section of its own, .note.quillan, placed
#         after the loaded sections;
#   PE    the image takes no section after its last one: the marker and a
#         line end are appended after the image, where the loader never
#         looks. So the copy is stripped first: strip drops what follows
#         the image;
#   none  SHIPPED is a plain copy, without a marker section.
if(NOT FILE OR NOT SHIPPED OR NOT MARKER OR NOT CONTAINER)
  message(FATAL_ERROR "ship-program.cmake needs FILE, SHIPPED, MARKER and CONTAINER")
endif()
get_filename_component(folder "${SHIPPED}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
file(REMOVE "${SHIPPED}")

if(CONTAINER STREQUAL "none" OR NOT STRIP)
  if(NOT CONTAINER STREQUAL "none")
    message(WARNING "no strip program: ${SHIPPED} keeps its debug information")
  endif()
  file(COPY_FILE "${FILE}" "${SHIPPED}")
else()
  execute_process(COMMAND "${STRIP}" --strip-all -o "${SHIPPED}" "${FILE}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${STRIP} could not strip ${FILE}")
  endif()
endif()

if(CONTAINER STREQUAL "ELF")
  if(NOT OBJCOPY)
    message(FATAL_ERROR "ship-program.cmake needs OBJCOPY for an ELF executable")
  endif()
  set(marker_file "${folder}/version-marker.txt")
  file(WRITE "${marker_file}" "${MARKER}\n")
  foreach(target "${FILE}" "${SHIPPED}")
    execute_process(COMMAND "${OBJCOPY}" --add-section ".note.quillan=${marker_file}"
                            --set-section-flags .note.quillan=noload,readonly "${target}"
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${OBJCOPY} could not add the version marker to ${target}")
    endif()
  endforeach()
  file(REMOVE "${marker_file}")
elseif(CONTAINER STREQUAL "PE")
  file(APPEND "${FILE}" "${MARKER}\n")
  file(APPEND "${SHIPPED}" "${MARKER}\n")
endif()
