# SPDX-License-Identifier: GPL-2.0-or-later
# Manual pages: each program keeps its page as roff beside the other docs
# (docs/man/<program>.1). The page is compressed at build time, as Debian's
# policy asks, and installed with the program's package component.
#   quilex_install_man_page(<page.1> <component>)
function(quilex_install_man_page page component)
  get_filename_component(name ${page} NAME)
  get_filename_component(source ${page} ABSOLUTE)
  string(REGEX MATCH "[0-9]$" section ${name})
  set(gz ${CMAKE_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND sh -c "gzip -9n < '${source}' > '${gz}'"
    DEPENDS ${source}
    COMMENT "Compressing manual page ${name}"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "man_${name}" target)
  add_custom_target(${target} ALL DEPENDS ${gz})
  install(FILES ${gz} DESTINATION share/man/man${section} COMPONENT ${component})
endfunction()
