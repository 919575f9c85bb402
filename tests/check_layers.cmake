# SPDX-License-Identifier: GPL-2.0-or-later
# Keeps the layers apart: scans each folder's sources for includes that reach
# into a layer above it, or into Qt where the folder must stay Qt-free.
# Run as a test: cmake -DROOT=<project root> -P check_layers.cmake
# A rule: <files, as a glob under the root> => <forbidden include (regex)> => <why>.
set(rules
  "host_api/* => #include +[<\"](Q|sdk/vexa_plugin|settings/|device/|engine/|plugin/|ui/|platform/) => the host seam is below every layer and has no Qt"
  "sdk/vexa_constants.h => #include +[<\"](Q|[a-z_]+/) => the contract's constants need nothing"
  "settings/* => #include +[<\"](Q|device/|engine/|plugin/|ui/|platform/|sim/) => settings is below device and engine and has no Qt"
  "device/* => #include +[<\"](Q|engine/|plugin/|ui/|platform/|sim/) => device is below engine and has no Qt"
  "engine/* => #include +[<\"](Q|plugin/|ui/|platform/|sim/) => engine is below the plug-in and has no Qt"
  "platform/hidraw/* => #include +[<\"](Q|settings/|engine/|plugin/|ui/) => a backend needs only the HID seam, no Qt"
  "platform/vhid/* => #include +[<\"](Q|settings/|engine/|plugin/|ui/) => a backend needs only the HID seam, no Qt"
  "platform/*_hid.* => #include +[<\"](Q|settings/|engine/|plugin/|ui/) => the composite needs only the backends, no Qt"
  "ui/* => #include +[<\"](plugin/|platform/|sim/) => the dialogs are below the plug-in"
)

set(faults 0)
foreach(rule IN LISTS rules)
  if(NOT rule MATCHES "^(.+) => (.+) => (.+)$")
    message(FATAL_ERROR "malformed rule: ${rule}")
  endif()
  set(glob "${CMAKE_MATCH_1}")
  set(forbidden "${CMAKE_MATCH_2}")
  set(why "${CMAKE_MATCH_3}")
  file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/${glob}")
  list(FILTER files INCLUDE REGEX "\\.(h|cpp)$")
  if(NOT files)
    message(SEND_ERROR "${glob}: no sources found (a rule that checks nothing)")
    math(EXPR faults "${faults} + 1")
  endif()
  foreach(file IN LISTS files)
    file(STRINGS "${ROOT}/${file}" hits REGEX "^[ \t]*${forbidden}")
    foreach(hit IN LISTS hits)
      message(SEND_ERROR "${file}: ${hit}\n  (${why})")
      math(EXPR faults "${faults} + 1")
    endforeach()
  endforeach()
endforeach()
if(faults EQUAL 0)
  list(LENGTH rules count)
  message(STATUS "layers: ${count} rules hold")
endif()
