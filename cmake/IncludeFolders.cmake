# SPDX-License-Identifier: GPL-2.0-or-later
# What a target lets its users include. Sources include headers by their path
# from the project root ("device/quilex.h"), but the root itself is nobody's
# include folder: each target gets a folder of its own in the build tree that
# holds links to the headers it publishes, under the same paths, so a target
# reaches exactly the headers of the targets it links.
#
#   quilex_include_folder(<target> PUBLIC|INTERFACE|PRIVATE <header globs>
#                         [EXCEPT <globs>] [INTERNAL <globs>])
#
# Globs are relative to the calling CMakeLists.txt's folder. The scope's
# headers minus EXCEPT are published. INTERNAL headers that are not published
# are the target's own: its sources see them, its users do not; a test of
# those inner parts links <target>_internal.
function(quilex_include_folder target scope)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "EXCEPT;INTERNAL")
  if(NOT scope MATCHES "^(PUBLIC|INTERFACE|PRIVATE)$")
    message(FATAL_ERROR "quilex_include_folder(${target}): scope ${scope}")
  endif()
  set(except)
  foreach(glob IN LISTS arg_EXCEPT)
    file(GLOB found CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
         ${CMAKE_CURRENT_SOURCE_DIR}/${glob})
    list(APPEND except ${found})
  endforeach()
  set(published)
  foreach(glob IN LISTS arg_UNPARSED_ARGUMENTS)
    file(GLOB found CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
         ${CMAKE_CURRENT_SOURCE_DIR}/${glob})
    if(NOT found)
      message(FATAL_ERROR "quilex_include_folder(${target}): no header matches ${glob}")
    endif()
    list(APPEND published ${found})
  endforeach()
  list(REMOVE_ITEM published ${except})
  set(internal)
  foreach(glob IN LISTS arg_INTERNAL)
    file(GLOB found CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
         ${CMAKE_CURRENT_SOURCE_DIR}/${glob})
    list(APPEND internal ${found})
  endforeach()
  list(REMOVE_ITEM internal ${published})

  _quilex_link_headers(${PROJECT_BINARY_DIR}/include/${target} "${published}")
  target_include_directories(${target} ${scope} ${PROJECT_BINARY_DIR}/include/${target})
  if(internal)
    set(view ${PROJECT_BINARY_DIR}/include/${target}.internal)
    _quilex_link_headers(${view} "${internal}")
    target_include_directories(${target} PRIVATE ${view})
    add_library(${target}_internal INTERFACE)
    target_include_directories(${target}_internal INTERFACE ${view})
    target_link_libraries(${target}_internal INTERFACE ${target})
  endif()
endfunction()

# The view is made anew at each configure, so a header that was removed or
# moved is gone from it too. Links keep the sources' times, so nothing
# rebuilds that did not change.
function(_quilex_link_headers view headers)
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  foreach(header IN LISTS headers)
    get_filename_component(folder ${view}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${view}/${header} SYMBOLIC)
  endforeach()
endfunction()
