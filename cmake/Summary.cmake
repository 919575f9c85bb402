# SPDX-License-Identifier: GPL-2.0-or-later
# What this configuration builds and what it leaves out, printed once at the
# end of configure, so that a part left out (a test whose tool is missing, a
# switch turned off) is seen rather than found missing later. Printed as a
# NOTICE: it shows even when the configure step runs with --log-level=NOTICE.
#   quilex_optional_part(<name> <condition> [<why it is left out>])
#   quilex_print_summary()
# A part left out with a reason of its own (a tool or library not found) fails
# configure under QUILEX_REQUIRE_ALL_PARTS, so that a build which must make
# every package and test group (the Debian packages) cannot drop one silently;
# a part left out by a switch (no reason given: "<switch> is OFF") never does.
include_guard(GLOBAL)
option(QUILEX_REQUIRE_ALL_PARTS "Fail configure when a part is left out for want of a tool" OFF)

function(quilex_optional_part name condition)
  if(${condition})
    set_property(GLOBAL APPEND PROPERTY QUILEX_PARTS_BUILT "${name}")
  else()
    set(why "${ARGN}")
    if(why STREQUAL "")
      set(why "${condition} is OFF")
    else()
      set_property(GLOBAL APPEND PROPERTY QUILEX_PARTS_MISSING "${name} (${why})")
    endif()
    set_property(GLOBAL APPEND PROPERTY QUILEX_PARTS_LEFT_OUT "${name} (${why})")
  endif()
endfunction()

function(quilex_print_summary)
  get_property(built GLOBAL PROPERTY QUILEX_PARTS_BUILT)
  get_property(left_out GLOBAL PROPERTY QUILEX_PARTS_LEFT_OUT)
  set(text "Quilex ${PROJECT_VERSION}")
  if(CMAKE_BUILD_TYPE)
    string(APPEND text " (${CMAKE_BUILD_TYPE})")
  endif()
  string(APPEND text ":\n")
  foreach(part ${built})
    string(APPEND text "  built:    ${part}\n")
  endforeach()
  foreach(part ${left_out})
    string(APPEND text "  left out: ${part}\n")
  endforeach()
  message(NOTICE "${text}")
  get_property(missing GLOBAL PROPERTY QUILEX_PARTS_MISSING)
  if(QUILEX_REQUIRE_ALL_PARTS AND missing)
    list(JOIN missing "\n  " missing)
    message(FATAL_ERROR "QUILEX_REQUIRE_ALL_PARTS is ON, and these parts cannot be built:\n  ${missing}")
  endif()
endfunction()
