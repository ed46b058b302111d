# The program's sources, for the main build and the fuzz build alike.
# QUILLAN_SRC names the source folder; the host files are chosen by platform.

set(QUILLAN_CORE_SOURCES
    ${QUILLAN_SRC}/lists.cpp
    ${QUILLAN_SRC}/judge.cpp
    ${QUILLAN_SRC}/path_list.cpp
    ${QUILLAN_SRC}/exit_status.cpp
    ${QUILLAN_SRC}/console.cpp
    ${QUILLAN_SRC}/date.cpp
    ${QUILLAN_SRC}/text.cpp
    ${QUILLAN_SRC}/wildcard.cpp
    ${QUILLAN_SRC}/workers.cpp
    ${QUILLAN_SRC}/read_ahead.cpp
    ${QUILLAN_SRC}/render_ahead.cpp
    ${QUILLAN_SRC}/utf16.cpp
    ${QUILLAN_SRC}/winpath.cpp
    ${QUILLAN_SRC}/platform.cpp
    ${QUILLAN_SRC}/atomic_file.cpp
    ${QUILLAN_SRC}/folder_place.cpp
    ${QUILLAN_SRC}/listing_cache.cpp)

if(WIN32)
  set(QUILLAN_HOST_SOURCES ${QUILLAN_SRC}/platform_win32.cpp ${QUILLAN_SRC}/process_win32.cpp
      ${QUILLAN_SRC}/digest_win32.cpp)
else()
  set(QUILLAN_HOST_SOURCES ${QUILLAN_SRC}/platform_posix.cpp ${QUILLAN_SRC}/listing_memory_posix.cpp
      ${QUILLAN_SRC}/process_posix.cpp
      ${QUILLAN_SRC}/digest_posix.cpp)
endif()

# The library behind src/digest.h: OpenSSL's libcrypto on POSIX, the CNG API
# (bcrypt) on Windows. Sets QUILLAN_DIGEST_LIBRARY.
macro(quillan_find_digest_library)
  if(WIN32)
    set(QUILLAN_DIGEST_LIBRARY bcrypt)
  else()
    find_package(OpenSSL REQUIRED COMPONENTS Crypto)
    set(QUILLAN_DIGEST_LIBRARY OpenSSL::Crypto)
  endif()
endmacro()

set(QUILLAN_CONFIG_SOURCES ${QUILLAN_SRC}/config.cpp)
set(QUILLAN_SURVEY_SOURCES ${QUILLAN_SRC}/survey.cpp ${QUILLAN_SRC}/survey_run.cpp
    ${QUILLAN_SRC}/subtree.cpp)
set(QUILLAN_REFERENCE_SOURCES ${QUILLAN_SRC}/reference.cpp)
set(QUILLAN_REPORT_SOURCES ${QUILLAN_SRC}/report.cpp ${QUILLAN_SRC}/echo.cpp
    ${QUILLAN_SRC}/columns.cpp ${QUILLAN_SRC}/json_writer.cpp ${QUILLAN_SRC}/json_report.cpp
    ${QUILLAN_SRC}/html_report.cpp)
set(QUILLAN_SNAPSHOT_SOURCES ${QUILLAN_SRC}/snapshot.cpp)
set(QUILLAN_OPTIONS_SOURCES ${QUILLAN_SRC}/options.cpp)
set(QUILLAN_DRIVER_SOURCES ${QUILLAN_SRC}/quillan.cpp)
