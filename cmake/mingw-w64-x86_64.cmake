# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
#
# Cross-compiles ZARVO for 64-bit Windows with Debian's MinGW-w64
# (package g++-mingw-w64-x86-64).  The C and C++ runtimes are linked
# statically, so zarvo.exe runs alone on any Windows, and under Wine.
#
#   cmake -S . -B build/windows \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The POSIX-threads flavour of the compiler: its C++ library has
# std::mutex and std::thread, which GoogleTest needs.
set(ZARVO_MINGW x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${ZARVO_MINGW}-gcc-posix)
find_program(CMAKE_CXX_COMPILER NAMES ${ZARVO_MINGW}-g++-posix)
find_program(CMAKE_RC_COMPILER NAMES ${ZARVO_MINGW}-windres)
if(NOT CMAKE_CXX_COMPILER)
  message(FATAL_ERROR
    "No MinGW-w64 C++ compiler: install the Debian package g++-mingw-w64-x86-64")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${ZARVO_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No DLLs beside the program: libgcc, libstdc++ and winpthread are
# linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The C library's <string.h> declares its own strupr with C linkage.
# Including it first in every file makes ZARVO's declaration in
# common.h a redeclaration of that one, whichever order a file includes
# its headers in, and ZARVO's definition is the one linked.
set(CMAKE_CXX_FLAGS_INIT "-include string.h")
