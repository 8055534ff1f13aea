# SPDX-License-Identifier: GPL-3.0-or-later
# CMake tool chain for 64-bit Windows programs built with Debian's mingw-w64
# against the Qt and MariaDB client of scripts/windows/toolchain:
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=scripts/windows/mingw-w64.cmake \
#         -DALARMES_WINDOWS_CACHE=<folder printed by the toolchain script> ...
#
# The tests then run under Wine (CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

if(NOT ALARMES_WINDOWS_CACHE)
    set(ALARMES_WINDOWS_CACHE "$ENV{ALARMES_WINDOWS_CACHE}")
endif()
if(NOT ALARMES_WINDOWS_CACHE)
    message(FATAL_ERROR "ALARMES_WINDOWS_CACHE: the folder made by scripts/windows/toolchain")
endif()
set(ALARMES_WINDOWS_CACHE "${ALARMES_WINDOWS_CACHE}" CACHE PATH "Windows tool chain folder")
# The compiler checks run with the same variables.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ALARMES_WINDOWS_CACHE)

# The POSIX thread model, as Qt and the client library were built with.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${ALARMES_WINDOWS_CACHE}/qt"
    "${ALARMES_WINDOWS_CACHE}/mariadb")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(ALARMES_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ALARMES_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${ALARMES_WINE}")
endif()
