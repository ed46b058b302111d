# The program's sources, for the main build and the fuzz build alike: one
# list of everything but main.cpp, the host's files chosen by platform.
# QUILLAN_SRC names the source folder. The folders are the program's layers,
# from the top: the driver (src/), the phases (options, inputs, survey,
# judge, outputs), the parallel helpers and the records, and at the bottom
# the basics and the host.

set(QUILLAN_SOURCES
    ${QUILLAN_SRC}/quillan.cpp
    ${QUILLAN_SRC}/run_steps.cpp
    ${QUILLAN_SRC}/accept.cpp
    ${QUILLAN_SRC}/show.cpp
    ${QUILLAN_SRC}/options.cpp
    ${QUILLAN_SRC}/inputs/config.cpp
    ${QUILLAN_SRC}/inputs/expansion.cpp
    ${QUILLAN_SRC}/inputs/lists_reading.cpp
    ${QUILLAN_SRC}/inputs/path_list_reader.cpp
    ${QUILLAN_SRC}/inputs/product_list.cpp
    ${QUILLAN_SRC}/survey/survey.cpp
    ${QUILLAN_SRC}/survey/entry.cpp
    ${QUILLAN_SRC}/survey/version.cpp
    ${QUILLAN_SRC}/survey/whole_read.cpp
    ${QUILLAN_SRC}/survey/pe_version.cpp
    ${QUILLAN_SRC}/judge/judge.cpp
    ${QUILLAN_SRC}/judge/fields.cpp
    ${QUILLAN_SRC}/judge/path_order.cpp
    ${QUILLAN_SRC}/judge/summary.cpp
    ${QUILLAN_SRC}/outputs/report.cpp
    ${QUILLAN_SRC}/outputs/echo.cpp
    ${QUILLAN_SRC}/outputs/changes.cpp
    ${QUILLAN_SRC}/outputs/change_list.cpp
    ${QUILLAN_SRC}/outputs/accepted_list.cpp
    ${QUILLAN_SRC}/outputs/show_report.cpp
    ${QUILLAN_SRC}/outputs/columns.cpp
    ${QUILLAN_SRC}/outputs/json_writer.cpp
    ${QUILLAN_SRC}/outputs/json_results.cpp
    ${QUILLAN_SRC}/outputs/html_report.cpp
    ${QUILLAN_SRC}/outputs/snapshot.cpp
    ${QUILLAN_SRC}/outputs/output_files.cpp
    ${QUILLAN_SRC}/outputs/metrics_report.cpp
    ${QUILLAN_SRC}/parallel/workers.cpp
    ${QUILLAN_SRC}/parallel/ordered_tasks.cpp
    ${QUILLAN_SRC}/records/store.cpp
    ${QUILLAN_SRC}/records/sorting.cpp
    ${QUILLAN_SRC}/records/path_list_entry.cpp
    ${QUILLAN_SRC}/records/exclusions.cpp
    ${QUILLAN_SRC}/basics/dates.cpp
    ${QUILLAN_SRC}/basics/entry_type.cpp
    ${QUILLAN_SRC}/basics/reparse_point.cpp
    ${QUILLAN_SRC}/basics/path_pattern.cpp
    ${QUILLAN_SRC}/basics/date_format.cpp
    ${QUILLAN_SRC}/basics/text.cpp
    ${QUILLAN_SRC}/basics/scan.cpp
    ${QUILLAN_SRC}/inputs/text_lines.cpp
    ${QUILLAN_SRC}/inputs/package_db.cpp
    ${QUILLAN_SRC}/basics/paths.cpp
    ${QUILLAN_SRC}/basics/path_tree.cpp
    ${QUILLAN_SRC}/basics/wildcard.cpp
    ${QUILLAN_SRC}/basics/utf16.cpp
    ${QUILLAN_SRC}/basics/winpath.cpp
    ${QUILLAN_SRC}/host/host.cpp
    ${QUILLAN_SRC}/host/console.cpp
    ${QUILLAN_SRC}/host/process.cpp
    ${QUILLAN_SRC}/host/temporary_file.cpp
    ${QUILLAN_SRC}/host/atomic_file.cpp
    ${QUILLAN_SRC}/basics/folder_place.cpp
    ${QUILLAN_SRC}/host/listing_cache.cpp)

if(WIN32)
  list(APPEND QUILLAN_SOURCES ${QUILLAN_SRC}/host/host_win32.cpp
       ${QUILLAN_SRC}/host/process_win32.cpp ${QUILLAN_SRC}/host/digest_win32.cpp
       ${QUILLAN_SRC}/host/threads_win32.cpp)
else()
  list(APPEND QUILLAN_SOURCES ${QUILLAN_SRC}/host/host_posix.cpp
       ${QUILLAN_SRC}/host/process_posix.cpp ${QUILLAN_SRC}/host/digest_posix.cpp
       ${QUILLAN_SRC}/host/threads_posix.cpp)
endif()

# The audit page's pieces, embedded into a generated header (cmake/html-page.cmake).
set(QUILLAN_HTML_SOURCES ${QUILLAN_SRC}/outputs/html/page.html
    ${QUILLAN_SRC}/outputs/html/report.css ${QUILLAN_SRC}/outputs/html/report.js)

# The library behind src/host/digest.h: OpenSSL's libcrypto on POSIX, the CNG
# API (bcrypt) on Windows. Sets QUILLAN_DIGEST_LIBRARY.
macro(quillan_find_digest_library)
  if(WIN32)
    set(QUILLAN_DIGEST_LIBRARY bcrypt)
  else()
    find_package(OpenSSL REQUIRED COMPONENTS Crypto)
    set(QUILLAN_DIGEST_LIBRARY OpenSSL::Crypto)
  endif()
endmacro()

# The header of the audit page, generated into `output` (a path).
function(quillan_html_page output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${QUILLAN_SRC}/outputs/html -DOUTPUT=${output}
            -P ${QUILLAN_SRC}/../cmake/html-page.cmake
    DEPENDS ${QUILLAN_HTML_SOURCES} ${QUILLAN_SRC}/../cmake/html-page.cmake
    VERBATIM)
endfunction()
