# cmake -DFILE=quillan.exe -DMARKER=VeRsIoN=3.00 -P append-marker.cmake
# Appends the marker and a line end to FILE, which the link step has just
# written afresh.
if(NOT FILE OR NOT MARKER)
  message(FATAL_ERROR "append-marker.cmake needs FILE and MARKER")
endif()
file(APPEND "${FILE}" "${MARKER}\n")
