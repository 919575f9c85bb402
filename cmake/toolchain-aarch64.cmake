# SPDX-License-Identifier: GPL-2.0-or-later
# Cross build for arm64 (aarch64) Debian from an x86-64 Debian machine, with
# Debian's cross compiler (g++-aarch64-linux-gnu) and the arm64 libraries
# installed through multiarch under /usr/lib/aarch64-linux-gnu.
# scripts/cross-arm64.sh installs all of it and passes this file:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64.cmake ...
# Optional:
#   QUILEX_ARM64_SYSROOT  a folder with arm64 files unpacked from packages that
#                         cannot be co-installed (LinuxCNC's HAL header and
#                         library); searched for headers and libraries only.
#   QUILEX_ARM64_EMULATOR the command that runs an arm64 binary here (default:
#                         qemu-aarch64-static, when installed).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QUILEX_TRIPLET aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${QUILEX_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QUILEX_TRIPLET}-g++)
# The target's binutils.
find_program(CMAKE_STRIP ${QUILEX_TRIPLET}-strip)
find_program(CMAKE_OBJCOPY ${QUILEX_TRIPLET}-objcopy)
find_program(CMAKE_OBJDUMP ${QUILEX_TRIPLET}-objdump)
find_program(CMAKE_READELF ${QUILEX_TRIPLET}-readelf)
set(CMAKE_LIBRARY_ARCHITECTURE ${QUILEX_TRIPLET})

# The toolchain file is read again for every try-compile; these carry over.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUILEX_ARM64_SYSROOT QUILEX_ARM64_EMULATOR)

# Multiarch puts the arm64 libraries under the host's own root, so the root
# is / and the triplet folders tell the architectures apart; the extra
# sysroot comes first.
set(CMAKE_FIND_ROOT_PATH ${QUILEX_ARM64_SYSROOT} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(QUILEX_ARM64_SYSROOT)
  # The unpacked library (not multiarch: it sits in usr/lib) links against
  # arm64 libraries that the linker finds in the multiarch folder.
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,-rpath-link,${QUILEX_ARM64_SYSROOT}/usr/lib")
endif()

# pkg-config must read the arm64 .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${QUILEX_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Qt's code generators (moc, uic, rcc) run on this machine: the amd64 ones
# from qt6-base-dev-tools, found through the host's Qt CMake packages.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# Tests and generators run arm64 binaries through user-mode emulation. The
# arm64 loader (/lib/ld-linux-aarch64.so.1, from libc6:arm64) and libraries
# are in the host's root, so the emulator needs no library root of its own.
if(NOT QUILEX_ARM64_EMULATOR)
  find_program(QUILEX_QEMU_AARCH64 qemu-aarch64-static)
  if(QUILEX_QEMU_AARCH64)
    set(QUILEX_ARM64_EMULATOR ${QUILEX_QEMU_AARCH64})
  endif()
endif()
if(QUILEX_ARM64_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILEX_ARM64_EMULATOR})
  if(QUILEX_ARM64_SYSROOT AND QUILEX_ARM64_EMULATOR MATCHES "qemu-[^/]*$")
    # The unpacked libraries (LinuxCNC's HAL library) are found at run time
    # there; the arm64 loader passes over them in a native program.
    list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -E LD_LIBRARY_PATH=${QUILEX_ARM64_SYSROOT}/usr/lib)
  endif()
endif()
