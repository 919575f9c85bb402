# SPDX-License-Identifier: GPL-2.0-or-later
# Profile documents: the settings sources are compiled into the target so that
# the fuzzer sees their coverage; the harness is shared with the regression
# test (tests/fuzz_regressions).
include(${CMAKE_CURRENT_LIST_DIR}/sources_of.cmake)
quilex_sources_of(profile_sources quilex_settings)
quilex_add_fuzzer(fuzz_profile
  ${CMAKE_CURRENT_LIST_DIR}/fuzz_profile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/profile_harness.cpp
  ${profile_sources})
target_link_libraries(fuzz_profile PRIVATE PkgConfig::PUGIXML quilex_hostif quilex_fakes)
quilex_includes_of(fuzz_profile quilex_settings)
