# SPDX-License-Identifier: GPL-2.0-or-later
# What `cmake --install` puts where. The Debian packages (debian/, built with
# dpkg-buildpackage) take these files from the same install, each package's
# share from its debian/<package>.install; the component names below say which
# package a file goes to. Layout under the prefix (/usr in the packages):
#   lib/vexa/plugins/Quilex1.so, Quilex3.so   the plug-in modules a host loads      (plugin: quilex)
#   share/quilex/templates/dialog_NNNN.ui     the dialog templates (compiled into the
#                                             modules; kept for reference and other hosts)
#   lib/udev/rules.d/70-quilex.rules          lets the seat's user open the board
#   share/quilex/demo/                        the demo's profile and host state
#                                             (these three: common: quilex-common)
#   bin/vexa-sim, bin/quilex-sim              the host stand-in and the board emulator (sim: vexa-sim)
#   bin/quilex-hal, share/doc/quilex-hal/examples/
#                                             the LinuxCNC HAL component, an example (hal: quilex-hal)
#   bin/quilex-config, share/applications/, share/icons/, share/metainfo/
#                                             the configuration program       (config: quilex-config)
#   lib/vexa/PlugIns/QuilexHELP               the help program the dialogs' help button
#                                             starts from the host's folder   (config: quilex-config)
#   share/man/man1/<program>.1.gz             each program's manual page (the packages take
#                                             the pages from docs/man/ through debian/*.manpages)
# The programs install themselves from their own folders (COMPONENT sim, hal, config).
set(QUILEX_PLUGIN_DIR lib/vexa/plugins CACHE STRING "Where the plug-in modules are installed")

foreach(module Quilex1 Quilex3)
  if(TARGET ${module})
    install(TARGETS ${module} LIBRARY DESTINATION ${QUILEX_PLUGIN_DIR} COMPONENT plugin)
  endif()
endforeach()

set(QUILEX_TEMPLATE_FILES)
foreach(number 4015 4016 4024 4025 4026 4027 4028)
  list(APPEND QUILEX_TEMPLATE_FILES ${PROJECT_SOURCE_DIR}/resources/dialog_${number}.ui)
endforeach()
install(FILES ${QUILEX_TEMPLATE_FILES} DESTINATION share/quilex/templates COMPONENT common)
install(FILES ${PROJECT_SOURCE_DIR}/resources/demo/profile.xml
              ${PROJECT_SOURCE_DIR}/resources/demo/host-state.json
        DESTINATION share/quilex/demo COMPONENT common)

# The udev rule. udev reads rules from /etc/udev/rules.d, /run/udev/rules.d,
# /usr/lib/udev/rules.d (/lib/udev/rules.d) and /usr/local/lib/udev/rules.d, so
# <prefix>/lib/udev/rules.d is right for the /usr and /usr/local prefixes. Under
# any other prefix the rule is installed all the same, and the install says
# where it has to be copied, instead of writing outside the prefix unasked.
set(QUILEX_UDEV_RULES_DIR lib/udev/rules.d CACHE STRING
    "Where the udev rule is installed (relative: under the install prefix)")
install(FILES ${PROJECT_SOURCE_DIR}/platform/hidraw/70-quilex.rules
        DESTINATION ${QUILEX_UDEV_RULES_DIR} COMPONENT common)
install(CODE "
  set(rules_dir \"${QUILEX_UDEV_RULES_DIR}\")
  if(NOT IS_ABSOLUTE \"\${rules_dir}\")
    set(rules_dir \"\${CMAKE_INSTALL_PREFIX}/\${rules_dir}\")
  endif()
  cmake_path(NORMAL_PATH rules_dir)
  string(REGEX REPLACE \"/$\" \"\" rules_dir \"\${rules_dir}\")
  set(udev_dirs /etc/udev/rules.d /run/udev/rules.d /usr/lib/udev/rules.d
                /lib/udev/rules.d /usr/local/lib/udev/rules.d)
  # A staged install (DESTDIR: the package build) is not where the rule ends
  # up, so there is nothing to tell.
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
    list(FIND udev_dirs \"\${rules_dir}\" read_by_udev)
    if(read_by_udev GREATER -1)
      message(STATUS \"udev reads the board's rule from \${rules_dir}; plug the board in again \"
                     \"(or run: sudo udevadm trigger) for the access to apply\")
    else()
      message(WARNING \"udev does not read rules from \${rules_dir}. For a user who is not \"
                      \"root to open the board, copy the rule where udev reads it:\\n\"
                      \"  sudo cp '\${rules_dir}/70-quilex.rules' /etc/udev/rules.d/\\n\"
                      \"  sudo udevadm control --reload && sudo udevadm trigger\")
    endif()
  endif()
" COMPONENT common)
