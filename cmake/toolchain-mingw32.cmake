# SPDX-License-Identifier: GPL-2.0-or-later
# Cross build for 32-bit Windows (i686) from an x86-64 Debian machine, with
# Debian's MinGW-w64 compiler in its posix thread model
# (g++-mingw-w64-i686-posix): the win32 model has no std::thread or
# std::mutex. The C++, GCC and thread runtimes are linked statically, so the
# programs and modules need only Windows' own DLLs.
# scripts/cross-win32.sh installs all of it and passes this file:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw32.cmake ...
# Optional:
#   QUILEX_WIN32_PREFIX   a folder with the third-party libraries built for
#                         Windows (GoogleTest, pugixml); searched for headers,
#                         libraries, CMake and pkg-config files.
#   QUILEX_WIN32_EMULATOR the command that runs a Windows program here
#                         (default: wine, when installed).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QUILEX_TRIPLET i686-w64-mingw32)

set(CMAKE_C_COMPILER ${QUILEX_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILEX_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUILEX_TRIPLET}-windres)
find_program(QUILEX_WIDL ${QUILEX_TRIPLET}-widl)
find_program(CMAKE_STRIP ${QUILEX_TRIPLET}-strip)
find_program(CMAKE_OBJCOPY ${QUILEX_TRIPLET}-objcopy)
find_program(CMAKE_OBJDUMP ${QUILEX_TRIPLET}-objdump)
find_program(CMAKE_AR ${QUILEX_TRIPLET}-ar)
find_program(CMAKE_RANLIB ${QUILEX_TRIPLET}-ranlib)

# The toolchain file is read again for every try-compile; these carry over.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUILEX_WIN32_PREFIX QUILEX_WIN32_EMULATOR)

# Runtimes linked in: libgcc, libstdc++ and winpthread (-static takes the
# static winpthread too), so nothing needs the compiler's DLLs at run time.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Windows 7 and later: the file, lock and socket calls the build uses.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0601 -DWINVER=0x0601")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0601 -DWINVER=0x0601")

# The MinGW root, then the libraries built for this target.
set(CMAKE_FIND_ROOT_PATH /usr/${QUILEX_TRIPLET} ${QUILEX_WIN32_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must read the Windows .pc files, never the host's.
if(QUILEX_WIN32_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} ${QUILEX_WIN32_PREFIX}/lib/pkgconfig)
else()
  set(ENV{PKG_CONFIG_LIBDIR} /usr/${QUILEX_TRIPLET}/lib/pkgconfig)
endif()
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Tests run the Windows programs under Wine.
if(NOT QUILEX_WIN32_EMULATOR)
  find_program(QUILEX_WINE wine)
  if(QUILEX_WINE)
    set(QUILEX_WIN32_EMULATOR ${QUILEX_WINE})
  endif()
endif()
if(QUILEX_WIN32_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILEX_WIN32_EMULATOR})
endif()
