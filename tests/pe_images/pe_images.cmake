# The PE images the version resource reader is tested on (pe_version_test,
# pe_survey_test,
# and under Wine pe_version_win32_test), built with the mingw-w64 cross
# tools of both widths into pe-images/ of the test build:
#   program64.exe   PE32+ program, a full version resource
#   library32.dll   PE32 library, a full version resource
#   no_fixed64.dll  PE32+ library, strings but no fixed part
#   plain64.exe     PE32+ program without resources
# Where a tool is missing the tests skip, naming it (under CI=true they
# fail). Included from tests/CMakeLists.txt after the test targets.
set(pe_sources ${CMAKE_CURRENT_LIST_DIR})
set(pe_images ${CMAKE_CURRENT_BINARY_DIR}/pe-images)
set(pe_missing)
# Finds `name` into `variable`, or notes it missing.
macro(pe_find_tool variable name)
  find_program(${variable} NAMES ${name} ${ARGN})
  if(NOT ${variable})
    list(APPEND pe_missing ${name})
  endif()
endmacro()
pe_find_tool(QUILLAN_PE_GCC64 x86_64-w64-mingw32-gcc x86_64-w64-mingw32-gcc-posix)
pe_find_tool(QUILLAN_PE_WINDRES64 x86_64-w64-mingw32-windres)
pe_find_tool(QUILLAN_PE_GCC32 i686-w64-mingw32-gcc i686-w64-mingw32-gcc-posix)
pe_find_tool(QUILLAN_PE_WINDRES32 i686-w64-mingw32-windres)
# The python3 the tests run (QUILLAN_PYTHON), which the install script provides.
set(QUILLAN_PE_PYTHON ${QUILLAN_PYTHON})

# pe-images/<name> linked by `gcc` from entry.c and, when `rc` is not empty,
# the resources of pe_images/<rc> compiled by `windres` (with that gcc as its
# preprocessor, found rather than assumed); `entry` is the entry point's
# symbol. Further arguments are files the resources include.
function(pe_image name gcc windres entry rc)
  set(inputs ${pe_sources}/entry.c)
  if(rc)
    set(object ${pe_images}/${name}.res.o)
    add_custom_command(OUTPUT ${object}
      COMMAND ${windres} --preprocessor=${gcc} --preprocessor-arg=-E --preprocessor-arg=-xc
              --preprocessor-arg=-DRC_INVOKED --include-dir ${pe_images} -O coff -o ${object}
              ${pe_sources}/${rc}
      DEPENDS ${pe_sources}/${rc} ${ARGN}
      WORKING_DIRECTORY ${pe_images}
      VERBATIM)
    list(APPEND inputs ${object})
  endif()
  # No C runtime, no time stamp: the same bytes from every build.
  set(flags -s -nostdlib -ffreestanding -Wl,-e,${entry} -Wl,--no-insert-timestamp)
  if(name MATCHES "\\.dll$")
    list(APPEND flags -shared)
  endif()
  add_custom_command(OUTPUT ${pe_images}/${name}
    COMMAND ${gcc} ${flags} -o ${pe_images}/${name} ${inputs}
    DEPENDS ${inputs}
    VERBATIM)
endfunction()

if(NOT pe_missing)
  file(MAKE_DIRECTORY ${pe_images})
  add_custom_command(OUTPUT ${pe_images}/no_fixed.bin
    COMMAND ${QUILLAN_PE_PYTHON} ${pe_sources}/no_fixed_blob.py ${pe_images}/no_fixed.bin
    DEPENDS ${pe_sources}/no_fixed_blob.py
    VERBATIM)
  pe_image(program64.exe ${QUILLAN_PE_GCC64} ${QUILLAN_PE_WINDRES64} Entry program64.rc)
  pe_image(library32.dll ${QUILLAN_PE_GCC32} ${QUILLAN_PE_WINDRES32} _Entry library32.rc)
  pe_image(no_fixed64.dll ${QUILLAN_PE_GCC64} ${QUILLAN_PE_WINDRES64} Entry no_fixed64.rc
           ${pe_images}/no_fixed.bin)
  pe_image(plain64.exe ${QUILLAN_PE_GCC64} "" Entry "")
  add_custom_target(pe_images
    DEPENDS ${pe_images}/program64.exe ${pe_images}/library32.dll ${pe_images}/no_fixed64.dll
            ${pe_images}/plain64.exe)
endif()

foreach(test pe_version_test pe_version_win32_test pe_survey_test)
  if(NOT TARGET ${test})
    continue()
  endif()
  if(pe_missing)
    string(REPLACE ";" ", " pe_missing_text "${pe_missing}")
    target_compile_definitions(${test} PRIVATE QUILLAN_PE_TOOLS_MISSING="${pe_missing_text}")
  else()
    add_dependencies(${test} pe_images)
    target_compile_definitions(${test} PRIVATE QUILLAN_PE_IMAGES="${host_root}${pe_images}")
  endif()
endforeach()
# The Windows version API, for the comparison under Wine only.
if(TARGET pe_version_win32_test)
  target_link_libraries(pe_version_win32_test PRIVATE version)
endif()
