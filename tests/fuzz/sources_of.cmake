# SPDX-License-Identifier: GPL-2.0-or-later
# quilex_sources_of(<out> <lib>...): the absolute source paths of libraries, so
# that a fuzz target compiles them itself with coverage instrumentation and
# picks up files the library gains later.
include_guard(GLOBAL)
function(quilex_sources_of out)
  set(all)
  foreach(lib ${ARGN})
    get_target_property(dir ${lib} SOURCE_DIR)
    get_target_property(sources ${lib} SOURCES)
    foreach(source ${sources})
      if(IS_ABSOLUTE ${source})
        list(APPEND all ${source})
      else()
        list(APPEND all ${dir}/${source})
      endif()
    endforeach()
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# quilex_includes_of(<target> <lib>...): the include folders the libraries'
# own sources are compiled with (theirs and those of what they link), for a
# target that compiles those sources itself.
function(quilex_includes_of target)
  foreach(lib ${ARGN})
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${lib},INCLUDE_DIRECTORIES>)
  endforeach()
endfunction()
