# SPDX-License-Identifier: GPL-2.0-or-later
# Running this build's programs from tests when they are built for another
# architecture (the arm64 cross build runs them under user-mode emulation,
# CMAKE_CROSSCOMPILING_EMULATOR). CTest puts the emulator in front of a test's
# own command; a test that starts a program itself (by path, from a script or
# with QProcess) is given a launcher in its place, because the kernel here
# cannot execute the foreign binary directly.
#   quilex_program_path(<var> <target>)
#     <var> becomes the path to start <target> by: its file in a native build,
#     <build>/emulated/<target>, a shell script that execs the emulator on it,
#     in a cross build.
#   QUILEX_EMULATOR_COMMAND
#     the emulator as a command list, empty in a native build.
#   QUILEX_WINEPREFIX
#     the Windows build's own Wine prefix, when Wine is the emulator.
include_guard(GLOBAL)

set(QUILEX_EMULATOR_COMMAND "")
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
  set(QUILEX_EMULATOR_COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR})
  list(GET QUILEX_EMULATOR_COMMAND 0 emulator)
  if(emulator MATCHES "qemu-[^/]*$")
    # qemu-user cannot start a child the way QProcess does; a small library
    # preloaded into the emulated programs mends that (see the source). It is
    # built here, at configure time, because CTest's test discovery already
    # runs test programs while the build is going on.
    set(shim ${CMAKE_BINARY_DIR}/emulated/libqemu_clone_pidfd.so)
    set(shim_source ${PROJECT_SOURCE_DIR}/cmake/qemu_clone_pidfd.c)
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${shim_source})
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/emulated)
    execute_process(COMMAND ${CMAKE_C_COMPILER} -shared -fPIC -O2 -Wall -Werror -o ${shim}
                            ${shim_source} -ldl
                    RESULT_VARIABLE shim_failed ERROR_VARIABLE shim_errors)
    if(shim_failed)
      message(FATAL_ERROR "Building ${shim} failed:\n${shim_errors}")
    endif()
    list(APPEND QUILEX_EMULATOR_COMMAND -E LD_PRELOAD=${shim})
    # CTest runs the test programs themselves with the same command.
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILEX_EMULATOR_COMMAND})
  endif()
endif()

if(CMAKE_CROSSCOMPILING AND WIN32 AND QUILEX_EMULATOR_COMMAND)
  list(GET QUILEX_EMULATOR_COMMAND 0 emulator)
  if(emulator MATCHES "wine[^/]*$")
    # Wine runs in a prefix of this build's own (made on first use, without
    # the Mono and Gecko installers or desktop entries), quietly. CTest gives
    # the same command to the tests; the tests are listed when they run
    # (PRE_TEST), not while the build goes on, so that only ctest starts Wine.
    set(QUILEX_WINEPREFIX ${CMAKE_BINARY_DIR}/wine)
    set(QUILEX_EMULATOR_COMMAND
        env WINEPREFIX=${QUILEX_WINEPREFIX} WINEARCH=win32 WINEDEBUG=-all
        WINEDLLOVERRIDES=mscoree,mshtml= ${QUILEX_EMULATOR_COMMAND})
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILEX_EMULATOR_COMMAND})
    set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
  endif()
endif()

function(quilex_program_path var target)
  if(NOT QUILEX_EMULATOR_COMMAND)
    set(${var} "$<TARGET_FILE:${target}>" PARENT_SCOPE)
    return()
  endif()
  set(launcher ${CMAKE_BINARY_DIR}/emulated/${target})
  get_property(done GLOBAL PROPERTY QUILEX_LAUNCHER_${target})
  if(NOT done)
    set(quoted "")
    foreach(word IN LISTS QUILEX_EMULATOR_COMMAND)
      string(APPEND quoted "'${word}' ")
    endforeach()
    file(GENERATE OUTPUT ${launcher}
         CONTENT "#!/bin/sh\n# ${target}, built for ${CMAKE_SYSTEM_PROCESSOR}, run under emulation.\nexec ${quoted}'$<TARGET_FILE:${target}>' \"$@\"\n"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                          WORLD_READ WORLD_EXECUTE)
    set_property(GLOBAL PROPERTY QUILEX_LAUNCHER_${target} TRUE)
  endif()
  set(${var} ${launcher} PARENT_SCOPE)
endfunction()
