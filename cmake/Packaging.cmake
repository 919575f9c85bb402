# What `cmake --install` puts where, and the Debian package that CPack builds
# from it. Layout under the prefix (/usr in the package):
#   lib/vexa/plugins/Quilex1.so, Quilex3.so   the plug-in modules a host loads
#   bin/vexa-sim, bin/quilex-sim              the host stand-in and the board emulator
#   share/quilex/templates/dialog_NNNN.ui     the dialog templates (compiled into the modules;
#                                             installed for reference and for other hosts)
#   share/quilex/demo/                        the demo's profile and host state
#   lib/udev/rules.d/70-quilex.rules          installed by platform/hidraw
set(QUILEX_PLUGIN_DIR lib/vexa/plugins CACHE STRING "Where the plug-in modules are installed")

foreach(module Quilex1 Quilex3)
  if(TARGET ${module})
    install(TARGETS ${module} LIBRARY DESTINATION ${QUILEX_PLUGIN_DIR})
  endif()
endforeach()
foreach(program vexa-sim quilex-sim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION bin)
  endif()
endforeach()

set(QUILEX_TEMPLATE_FILES)
foreach(number 4015 4016 4024 4025 4026 4027 4028)
  list(APPEND QUILEX_TEMPLATE_FILES ${PROJECT_SOURCE_DIR}/resources/dialog_${number}.ui)
endforeach()
install(FILES ${QUILEX_TEMPLATE_FILES} DESTINATION share/quilex/templates)
install(FILES ${PROJECT_SOURCE_DIR}/resources/demo/profile.xml
              ${PROJECT_SOURCE_DIR}/resources/demo/host-state.json
        DESTINATION share/quilex/demo)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quilex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quilex project")
set(CPACK_PACKAGE_CONTACT "Quilex Packaging Team <packaging@quilex.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quilex Packaging Team <packaging@quilex.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Plug-in for a USB HID CNC I/O board, with a host stand-in and a board emulator")
set(CPACK_PACKAGE_DESCRIPTION
    "Quilex1.so and Quilex3.so join one or two USB HID I/O boards (55 pins, encoders,\n\
key matrix, character LCD, PWM, analog in and out) to a CNC host program.\n\
vexa-sim stands in for the host and quilex-sim for the board, so the whole\n\
system runs on a machine without hardware.")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The Qt 6, pugixml and udev runtime libraries, with the versions the build
# needs (as dpkg-shlibdeps reports them for these files on Debian 12), plus the
# QPA plug-ins that give vexa-sim its window and the offscreen platform.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 11), \
libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), qt6-qpa-plugins (>= 6.4), \
libpugixml1v5 (>= 1.11), libudev1 (>= 183)")
# The rule in lib/udev/rules.d only takes effect where udev runs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev")
include(CPack)
