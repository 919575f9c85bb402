# SPDX-License-Identifier: GPL-2.0-or-later
# What `cmake --install` puts where, and the Debian packages that CPack builds
# from it, one per install component. Layout under the prefix (/usr in the packages):
#   lib/vexa/plugins/Quilex1.so, Quilex3.so   the plug-in modules a host loads      (plugin)
#   share/quilex/templates/dialog_NNNN.ui     the dialog templates (compiled into the
#                                             modules; kept for reference and other hosts)
#   lib/udev/rules.d/70-quilex.rules          lets the seat's user open the board
#   bin/vexa-sim, bin/quilex-sim              the host stand-in and the board emulator (sim)
#   share/quilex/demo/                        the demo's profile and host state
#   bin/quilex-hal, share/doc/quilex-hal/examples/
#                                             the LinuxCNC HAL component, an example      (hal)
#   bin/quilex-config, share/applications/, share/icons/
#                                             the configuration program                (config)
#   share/man/man1/<program>.1.gz             each program's manual page, in its package
#   share/doc/<package>/                      copyright and changelog of each package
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
install(FILES ${QUILEX_TEMPLATE_FILES} DESTINATION share/quilex/templates COMPONENT plugin)
install(FILES ${PROJECT_SOURCE_DIR}/resources/demo/profile.xml
              ${PROJECT_SOURCE_DIR}/resources/demo/host-state.json
        DESTINATION share/quilex/demo COMPONENT sim)

# The udev rule. udev reads rules from /etc/udev/rules.d, /run/udev/rules.d,
# /usr/lib/udev/rules.d (/lib/udev/rules.d) and /usr/local/lib/udev/rules.d, so
# <prefix>/lib/udev/rules.d is right for the /usr and /usr/local prefixes. Under
# any other prefix the rule is installed all the same, and the install says
# where it has to be copied, instead of writing outside the prefix unasked.
set(QUILEX_UDEV_RULES_DIR lib/udev/rules.d CACHE STRING
    "Where the udev rule is installed (relative: under the install prefix)")
install(FILES ${PROJECT_SOURCE_DIR}/platform/hidraw/70-quilex.rules
        DESTINATION ${QUILEX_UDEV_RULES_DIR} COMPONENT plugin)
install(CODE "
  set(rules_dir \"${QUILEX_UDEV_RULES_DIR}\")
  if(NOT IS_ABSOLUTE \"\${rules_dir}\")
    set(rules_dir \"\${CMAKE_INSTALL_PREFIX}/\${rules_dir}\")
  endif()
  cmake_path(NORMAL_PATH rules_dir)
  string(REGEX REPLACE \"/$\" \"\" rules_dir \"\${rules_dir}\")
  set(udev_dirs /etc/udev/rules.d /run/udev/rules.d /usr/lib/udev/rules.d
                /lib/udev/rules.d /usr/local/lib/udev/rules.d)
  # A staged install (DESTDIR, or CPack's own staging prefix) is not where the
  # rule ends up, so there is nothing to tell.
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\" AND NOT CMAKE_INSTALL_PREFIX MATCHES \"/_CPack_Packages/\")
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
" COMPONENT plugin)

# One package per component. The packaging files live in packaging/: the
# changelog and the copyright (shared by every package, as one source makes
# them all), the lintian overrides every package takes and, where a package
# needs more, packaging/lintian/<package>.
set(QUILEX_DEB_REVISION 1)
set(QUILEX_DEB_VERSION ${PROJECT_VERSION}-${QUILEX_DEB_REVISION})
# component  package         section      depends beyond what dpkg-shlibdeps finds
# (it finds LinuxCNC's runtime, linuxcnc-uspace, through the HAL library)
set(QUILEX_PACKAGES
    "plugin|quilex|electronics|"
    "sim|vexa-sim|electronics|quilex (= ${QUILEX_DEB_VERSION}), qt6-qpa-plugins"
    "hal|quilex-hal|electronics|"
    "config|quilex-config|electronics|qt6-qpa-plugins")

# The synopsis (under 80 characters, without the package name) and the long
# description (lines wrapped under 80 columns) of each package.
set(QUILEX_PLUGIN_DESCRIPTION "CNC host plug-in for a USB HID I/O board
Two plug-in modules, Quilex1.so and Quilex3.so, that join one or two
USB HID I/O boards for CNC machines (55 pins, 7 quadrature encoders, an
8 x 8 key matrix, a character LCD, PWM, analog inputs and an analog
spindle output) to a CNC host program. Both are built from one source
and serve the boards that answer device ID 1 and 3.
A udev rule gives the user at the seat access to the board's hidraw
nodes.")
set(QUILEX_SIM_DESCRIPTION "CNC host stand-in and I/O board emulator for the plug-in
vexa-sim loads the Quilex plug-in modules as a CNC host program would,
calls them at a set rate and shows the host's signals, LEDs, DROs and
status; quilex-sim emulates a board on a virtual HID bus, so the whole
system runs on a machine without the hardware. A demo profile and host
state come with them.")
set(QUILEX_HAL_DESCRIPTION "LinuxCNC HAL component for the Quilex USB HID I/O board
quilex-hal is a LinuxCNC userspace component (loaded with loadusr) that
drives one board. It reads the board's settings from a profile and offers
the board's pins, encoders, key matrix, analog inputs, PWM, spindle output
and LCD as HAL pins and parameters.")
set(QUILEX_CONFIG_DESCRIPTION "settings editor for the Quilex USB HID I/O board
quilex-config opens the Quilex plug-in's configuration dialog, with its
pendant and LCD-PWM sub-dialogs, on one board's section of an XML
profile, for quilex-hal and other set-ups without a host that loads the
plug-in.")

find_program(QUILEX_GZIP gzip REQUIRED)
set(changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND sh -c "'${QUILEX_GZIP}' -9n < '${PROJECT_SOURCE_DIR}/packaging/changelog' > '${changelog_gz}'"
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(quilex_deb_changelog ALL DEPENDS ${changelog_gz})

# Only components that have files in this build become packages (no LinuxCNC,
# no quilex-hal package), so the list is read before the documents are added.
get_cmake_property(installed_components COMPONENTS)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides.in)
set(CPACK_COMPONENTS_ALL)
foreach(row IN LISTS QUILEX_PACKAGES)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 component)
  list(GET fields 1 package)
  list(GET fields 2 section)
  list(LENGTH fields count)
  set(depends "")
  if(count GREATER 3)
    list(GET fields 3 depends)
  endif()
  if(NOT component IN_LIST installed_components)
    continue()
  endif()
  list(APPEND CPACK_COMPONENTS_ALL ${component})
  string(TOUPPER ${component} up)
  set(CPACK_DEBIAN_${up}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${up}_PACKAGE_SECTION ${section})
  set(CPACK_DEBIAN_${up}_PACKAGE_DEPENDS "${depends}")
  set(CPACK_DEBIAN_${up}_DESCRIPTION "${QUILEX_${up}_DESCRIPTION}")
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
          DESTINATION share/doc/${package} COMPONENT ${component})
  # What only a Debian package needs stays out of a plain `cmake --install`
  # (CPack names each component, so the packages get it).
  install(FILES ${changelog_gz}
          DESTINATION share/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
  set(overrides ${CMAKE_BINARY_DIR}/packaging/lintian/${package})
  file(READ ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides.in text)
  string(REPLACE "@package@" "${package}" text "${text}")
  if(EXISTS ${PROJECT_SOURCE_DIR}/packaging/lintian/${package})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${PROJECT_SOURCE_DIR}/packaging/lintian/${package})
    file(READ ${PROJECT_SOURCE_DIR}/packaging/lintian/${package} own)
    string(APPEND text "${own}")
  endif()
  file(CONFIGURE OUTPUT ${overrides} CONTENT "${text}" @ONLY)
  install(FILES ${overrides} DESTINATION share/lintian/overrides
          COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
list(REMOVE_ITEM installed_components ${CPACK_COMPONENTS_ALL})
if(installed_components)
  message(WARNING "Installed files in components no package takes: ${installed_components} "
                  "(give each install() rule COMPONENT plugin, sim, hal or config)")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_NAME quilex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUILEX_DEB_REVISION})
set(CPACK_PACKAGE_VENDOR "Quilex plug-in team")
set(CPACK_PACKAGE_CONTACT "Quilex Packaging Team <packaging@quilex.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quilex Packaging Team <packaging@quilex.invalid>")
set(CPACK_DEBIAN_PACKAGE_SOURCE quilex)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# dpkg-shlibdeps works out each package's library depends from its binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Binaries ship stripped; their debug symbols go to <package>-dbgsym, keyed by
# build ID, so a user's crash report can still be read.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebugPackages.cmake)
# The rule in lib/udev/rules.d only takes effect where udev runs.
set(CPACK_DEBIAN_PLUGIN_PACKAGE_RECOMMENDS "udev")
include(CPack)
