# SPDX-License-Identifier: GPL-2.0-or-later
# Keeps the layers apart: scans each folder's sources for includes that reach
# into a layer above it, into a host beside it, or into Qt where the folder
# must stay Qt-free. Every source outside tests/ must fall under at least one
# rule, so a new folder cannot go unchecked.
# Run as a test: cmake -DROOT=<project root> -P check_layers.cmake
# A rule: <files, as a glob under the root> => <forbidden include (regex)>
#         [=> unless <allowed include (regex)>] => <why>.
set(our "(cli|sdk|host_api|settings|device|engine|platform|ui|plugin|sim|hal|config|help)/")
set(rules
  "cli/* => #include +[<\"](Q|${our}) => unless #include +[<\"]cli/ => the option table is below every program and has no Qt"
  "sdk/vexa_constants.h => #include +[<\"](Q|[a-z_]+/) => the contract's constants need nothing"
  "sdk/* => #include +[<\"]${our} => unless #include +[<\"]sdk/ => the host contract stands on its own"
  "host_api/* => #include +[<\"](Q|sdk/vexa_plugin|settings/|device/|engine/|plugin/|ui/|platform/|sim/|hal/|config/) => the host seam is below every layer and has no Qt"
  "settings/* => #include +[<\"](Q|sdk/vexa_plugin|device/|engine/|plugin/|ui/|platform/|sim/|hal/|config/) => settings is below device and engine and has no Qt"
  "device/* => #include +[<\"](Q|sdk/vexa_plugin|engine/|plugin/|ui/|platform/|sim/|hal/|config/) => device is below engine and has no Qt"
  "engine/* => #include +[<\"](Q|sdk/vexa_plugin|plugin/|ui/|platform/|sim/|hal/|config/) => engine is below the hosts and has no Qt"
  "platform/hidraw/* => #include +[<\"](Q|sdk/|host_api/|settings/|engine/|plugin/|ui/|sim/|hal/|config/) => a backend needs only the HID seam, no Qt"
  "platform/winhid/winhid_* => #include +[<\"](Q|sdk/|host_api/|settings/|engine/|plugin/|ui/|sim/|hal/|config/) => a backend needs only the HID seam, no Qt"
  "platform/vhid/* => #include +[<\"](Q|sdk/|host_api/|settings/|engine/|plugin/|ui/|sim/|hal/|config/) => a backend needs only the HID seam, no Qt"
  "platform/*_hid.* => #include +[<\"](Q|sdk/|host_api/|settings/|engine/|plugin/|ui/|sim/|hal/|config/) => the composite needs only the backends, no Qt"
  "platform/* => #include +[<\"](sdk/|settings/|engine/|plugin/|ui/|sim/|hal/|config/) => the backends and their Qt glue know only the device layer"
  "ui/* => #include +[<\"](sdk/vexa_plugin|plugin/|platform/|sim/|hal/|config/) => the dialogs are below the plug-in and the other hosts"
  "plugin/* => #include +[<\"](sim/|hal/|config/) => the plug-in is one host, the others stand beside it"
  "hal/* => #include +[<\"](Q|sdk/vexa_plugin|plugin/|ui/|sim/|config/) => the HAL component is a host without Qt, beside the plug-in"
  "config/* => #include +[<\"](sdk/vexa_plugin|plugin/|platform/|sim/|hal/) => unless #include +[<\"]platform/system_hid\\.h => quilex-config is a host beside the plug-in, and reaches boards only through the Qt-free composite of the backends"
  "config/* => #include +[<\"]ui/ => unless #include +[<\"]ui/(ui_api|dialog_models|dialog_texts|exchange)\\.h => quilex-config reaches ui's Qt views only through ui/ui_api.h"
  "sim/* => #include +[<\"](plugin/|ui/|hal/|config/) => the stand-ins reach the plug-in only through the host contract"
  "help/* => #include +[<\"]${our} => the help program is a program of its own, started by path"
)

set(faults 0)
set(covered)
foreach(rule IN LISTS rules)
  if(rule MATCHES "^(.+) => (.+) => unless (.+) => (.+)$")
    set(allowed "${CMAKE_MATCH_3}")
    set(why "${CMAKE_MATCH_4}")
  elseif(rule MATCHES "^(.+) => (.+) => (.+)$")
    set(allowed "")
    set(why "${CMAKE_MATCH_3}")
  else()
    message(FATAL_ERROR "malformed rule: ${rule}")
  endif()
  set(glob "${CMAKE_MATCH_1}")
  set(forbidden "${CMAKE_MATCH_2}")
  file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/${glob}")
  list(FILTER files INCLUDE REGEX "\\.(h|cpp)$")
  if(NOT files)
    message(SEND_ERROR "${glob}: no sources found (a rule that checks nothing)")
    math(EXPR faults "${faults} + 1")
  endif()
  list(APPEND covered ${files})
  foreach(file IN LISTS files)
    file(STRINGS "${ROOT}/${file}" hits REGEX "^[ \t]*${forbidden}")
    foreach(hit IN LISTS hits)
      if(allowed AND hit MATCHES "^[ \t]*${allowed}")
        continue()
      endif()
      message(SEND_ERROR "${file}: ${hit}\n  (${why})")
      math(EXPR faults "${faults} + 1")
    endforeach()
  endforeach()
endforeach()

# Every source outside tests/ and the build folders (those holding a
# CMakeCache.txt) is under some rule.
file(GLOB tops RELATIVE "${ROOT}" "${ROOT}/*")
set(sources)
foreach(top IN LISTS tops)
  if(NOT IS_DIRECTORY "${ROOT}/${top}" OR top MATCHES "^(\\.|tests$)"
     OR EXISTS "${ROOT}/${top}/CMakeCache.txt")
    continue()
  endif()
  file(GLOB_RECURSE found RELATIVE "${ROOT}" "${ROOT}/${top}/*.h" "${ROOT}/${top}/*.cpp")
  list(APPEND sources ${found})
endforeach()
list(REMOVE_ITEM sources ${covered})
foreach(file IN LISTS sources)
  message(SEND_ERROR "${file}: no layer rule covers this folder")
  math(EXPR faults "${faults} + 1")
endforeach()

if(faults EQUAL 0)
  list(LENGTH rules count)
  message(STATUS "layers: ${count} rules hold")
endif()
