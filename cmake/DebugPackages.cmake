# SPDX-License-Identifier: GPL-2.0-or-later
# Run by CPack after it has built the packages (CPACK_POST_BUILD_SCRIPTS): puts
# each -dbgsym package in the form Debian's own debug packages have. CPack
# writes their md5sums with the staging directory's absolute paths, so
# `dpkg --verify` and debsums find nothing, and gives the debug files the
# executable bit; the documents are those of the package whose symbols they
# are, found through the usual /usr/share/doc/<package>-dbgsym -> <package> link.
find_program(DPKG_DEB dpkg-deb REQUIRED)
# The packages are still in CPack's staging directory here; CPack copies them
# to the output directory afterwards.
foreach(ddeb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT ddeb MATCHES "\\.ddeb$")
    continue()
  endif()
  get_filename_component(name ${ddeb} NAME)
  set(tree ${CPACK_TOPLEVEL_DIRECTORY}/dbgsym-repack/${name})
  file(REMOVE_RECURSE ${tree})
  file(MAKE_DIRECTORY ${CPACK_TOPLEVEL_DIRECTORY}/dbgsym-repack)
  execute_process(COMMAND ${DPKG_DEB} --raw-extract ${ddeb} ${tree} COMMAND_ERROR_IS_FATAL ANY)

  file(STRINGS ${tree}/DEBIAN/control package REGEX "^Package: ")
  string(REGEX REPLACE "^Package: (.*)-dbgsym$" "\\1" package "${package}")
  file(MAKE_DIRECTORY ${tree}/usr/share/doc)
  file(CREATE_LINK ${package} ${tree}/usr/share/doc/${package}-dbgsym SYMBOLIC)

  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${tree} ${tree}/usr/*)
  list(SORT files)
  set(md5sums "")
  foreach(file IN LISTS files)
    if(IS_SYMLINK ${tree}/${file})
      continue()
    endif()
    file(CHMOD ${tree}/${file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(MD5 ${tree}/${file} sum)
    string(APPEND md5sums "${sum}  ${file}\n")
  endforeach()
  file(WRITE ${tree}/DEBIAN/md5sums "${md5sums}")
  file(CHMOD ${tree}/DEBIAN/md5sums PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

  execute_process(COMMAND ${DPKG_DEB} --root-owner-group --build ${tree} ${ddeb}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
file(REMOVE_RECURSE ${CPACK_TOPLEVEL_DIRECTORY}/dbgsym-repack)
