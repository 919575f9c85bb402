# SPDX-License-Identifier: GPL-2.0-or-later
# The resources of the Win32 views: the dialog templates of resources/ and the
# About boxes' logos, made at build time from the same PNGs the Qt views
# decode (resources/logo_NNNN.png), so the pictures have one source.
#   quilex_win32_view_resources(<target> <rc file>)
#     lets <rc file>, a source of <target>, #include "dialogs.rc" and
#     "logos.rc", and rebuilds it when a template or a logo changes.
#   quilex_add_win32_view_resources(<target>)
#     gives a program (a test) the same resources in a script of its own.
include_guard(GLOBAL)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(QUILEX_LOGO_DIR ${PROJECT_BINARY_DIR}/logos)
set(logo_script ${PROJECT_SOURCE_DIR}/ui/win32/png_to_bmp.py)
set(logo_args)
set(logo_bitmaps)
set(logo_rc "// Made by cmake/Win32Resources.cmake: the About boxes' logos.\n")
foreach(id 4020 4021 4022)
  list(APPEND logo_args ${PROJECT_SOURCE_DIR}/resources/logo_${id}.png ${QUILEX_LOGO_DIR}/logo_${id}.bmp)
  list(APPEND logo_bitmaps ${QUILEX_LOGO_DIR}/logo_${id}.bmp)
  string(APPEND logo_rc "${id} BITMAP \"${QUILEX_LOGO_DIR}/logo_${id}.bmp\"\n")
endforeach()
file(MAKE_DIRECTORY ${QUILEX_LOGO_DIR})
file(CONFIGURE OUTPUT ${QUILEX_LOGO_DIR}/logos.rc CONTENT "${logo_rc}")
add_custom_command(OUTPUT ${logo_bitmaps}
  COMMAND Python3::Interpreter ${logo_script} ${logo_args}
  DEPENDS ${logo_script} ${PROJECT_SOURCE_DIR}/resources/logo_4020.png
          ${PROJECT_SOURCE_DIR}/resources/logo_4021.png ${PROJECT_SOURCE_DIR}/resources/logo_4022.png
  COMMENT "About-box logos as bitmaps")
add_custom_target(quilex_logo_bitmaps DEPENDS ${logo_bitmaps})

# The functions are called from other folders, where the variables above are
# not set: they find the logos by the same fixed paths.

function(quilex_win32_view_resources target rc_file)
  set(logos ${PROJECT_BINARY_DIR}/logos)
  file(GLOB dialog_resources ${PROJECT_SOURCE_DIR}/resources/dialog*.rc)
  set_property(SOURCE ${rc_file} APPEND PROPERTY OBJECT_DEPENDS
    ${dialog_resources} ${PROJECT_SOURCE_DIR}/resources/quilex.manifest
    ${logos}/logos.rc ${logos}/logo_4020.bmp ${logos}/logo_4021.bmp ${logos}/logo_4022.bmp)
  set_property(SOURCE ${rc_file} APPEND PROPERTY INCLUDE_DIRECTORIES
    ${PROJECT_SOURCE_DIR}/resources ${logos})
  add_dependencies(${target} quilex_logo_bitmaps)
endfunction()

function(quilex_add_win32_view_resources target)
  set(rc_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_views.rc)
  file(CONFIGURE OUTPUT ${rc_file} CONTENT
       "// Made by cmake/Win32Resources.cmake: the Win32 views' resources.\n#include \"dialogs.rc\"\n#include \"logos.rc\"\n")
  target_sources(${target} PRIVATE ${rc_file})
  quilex_win32_view_resources(${target} ${rc_file})
endfunction()
