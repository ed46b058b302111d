# CMake toolchain file: cross-build for 64-bit Windows with Debian's mingw-w64
# (posix thread model) and run the results under Wine.
#
#   cmake -S . -B build-win -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=/path/to/mingw-w64-x86_64.cmake
#
# Cache variables that may be set on the command line:
#   MINGW_TRIPLET        target triplet                  (x86_64-w64-mingw32)
#   MINGW_SYSROOT        sysroot of the target libraries (/usr/<triplet>)
#   QUILLAN_WINE         program used as CMAKE_CROSSCOMPILING_EMULATOR;
#                        also read from the environment variable of the same
#                        name. Default: wine-run.sh beside this file if Wine is
#                        installed, else wine64/wine. Set it to an empty string
#                        to disable the emulator (ctest then cannot run .exe).
#   MINGW_EXTRA_ROOTS    further target prefixes to search (;-list)
#
# The runtime is linked statically (libgcc, libstdc++, winpthread), so the
# .exe files need no DLL beside them and run in a fresh Wine prefix as is.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET "x86_64-w64-mingw32" CACHE STRING "mingw-w64 target triplet")
set(MINGW_SYSROOT "/usr/${MINGW_TRIPLET}" CACHE PATH "mingw-w64 sysroot")

# Compilers: the -posix variants (std::thread, std::mutex etc. via winpthread).
find_program(MINGW_GCC  NAMES ${MINGW_TRIPLET}-gcc-posix ${MINGW_TRIPLET}-gcc REQUIRED)
find_program(MINGW_GXX  NAMES ${MINGW_TRIPLET}-g++-posix ${MINGW_TRIPLET}-g++ REQUIRED)
set(CMAKE_C_COMPILER   "${MINGW_GCC}")
set(CMAKE_CXX_COMPILER "${MINGW_GXX}")

# The target's binutils: strip makes the packaged quillan.exe (CMake does not
# find it by itself behind a compiler named ...-posix).
find_program(MINGW_STRIP NAMES ${MINGW_TRIPLET}-strip REQUIRED)
find_program(MINGW_OBJCOPY NAMES ${MINGW_TRIPLET}-objcopy)
set(CMAKE_STRIP "${MINGW_STRIP}" CACHE FILEPATH "strip for the target")
if(MINGW_OBJCOPY)
  set(CMAKE_OBJCOPY "${MINGW_OBJCOPY}" CACHE FILEPATH "objcopy for the target")
endif()

# Resource compiler (version info, manifest), only if installed.
find_program(MINGW_WINDRES NAMES ${MINGW_TRIPLET}-windres windres)
if(MINGW_WINDRES)
  set(CMAKE_RC_COMPILER "${MINGW_WINDRES}")
endif()

# Static runtime: no libgcc_s_seh-1.dll / libstdc++-6.dll / libwinpthread-1.dll
# needed at run time.
set(CMAKE_EXE_LINKER_FLAGS_INIT    "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Search headers/libraries/packages only in the target roots; programs on the host.
# Prefixes given in CMAKE_PREFIX_PATH (e.g. a cross-built GoogleTest) are
# made roots too: with mode ONLY they would otherwise be re-rooted under the
# sysroot and never found. MINGW_EXTRA_ROOTS adds further target prefixes.
set(MINGW_EXTRA_ROOTS "" CACHE STRING "extra target prefixes (;-list) to search")
set(CMAKE_FIND_ROOT_PATH "${MINGW_SYSROOT}" ${MINGW_EXTRA_ROOTS} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wine as the emulator, wine64 or wine on PATH (Debian's wine package puts
# wine there, which runs wine64). If wine-run.sh lies beside this file it is
# used instead of the bare Wine program: it starts a detached, warmed-up
# wineserver first, without which every ctest test waits >= 2 s for Wine's
# background processes to release its output pipe .
# The toolchain file is read again for each try_compile project, hence the
# cache/env handling.
if(NOT DEFINED QUILLAN_WINE AND DEFINED ENV{QUILLAN_WINE})
  set(QUILLAN_WINE "$ENV{QUILLAN_WINE}" CACHE FILEPATH "Wine program for running .exe files")
endif()
if(NOT DEFINED QUILLAN_WINE)
  find_program(QUILLAN_WINE_FOUND NAMES wine64 wine NO_CMAKE_FIND_ROOT_PATH)
  if(QUILLAN_WINE_FOUND AND EXISTS "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh")
    set(QUILLAN_WINE "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh" CACHE FILEPATH "Wine program for running .exe files")
  elseif(QUILLAN_WINE_FOUND)
    set(QUILLAN_WINE "${QUILLAN_WINE_FOUND}" CACHE FILEPATH "Wine program for running .exe files")
  else()
    set(QUILLAN_WINE "" CACHE FILEPATH "Wine program for running .exe files")
  endif()
endif()
if(QUILLAN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${QUILLAN_WINE}")
endif()

# Wide API by default; Windows 10 declarations (CreateSymbolicLinkW flags,
# FindFirstFileExW options). Projects may override these per target.
set(CMAKE_C_FLAGS_INIT   "-DUNICODE -D_UNICODE -D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_CXX_FLAGS_INIT "-DUNICODE -D_UNICODE -D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
