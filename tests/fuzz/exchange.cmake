# SPDX-License-Identifier: GPL-2.0-or-later
# Dialog text: the toolkit-free dialog models and the settings table are
# compiled into the target so that the fuzzer sees their coverage; the
# harness is shared with the regression test (tests/fuzz_regressions).
include(${CMAKE_CURRENT_LIST_DIR}/sources_of.cmake)
quilex_sources_of(exchange_sources quilex_ui_model quilex_settings)
quilex_add_fuzzer(fuzz_exchange
  ${CMAKE_CURRENT_LIST_DIR}/fuzz_exchange.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exchange_harness.cpp
  ${exchange_sources})
target_link_libraries(fuzz_exchange PRIVATE PkgConfig::PUGIXML quilex_hostif quilex_version)
quilex_includes_of(fuzz_exchange quilex_ui_model quilex_settings)
# The harness's own checks need no coverage feedback.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/exchange_harness.cpp
  TARGET_DIRECTORY fuzz_exchange PROPERTIES COMPILE_OPTIONS "-fno-sanitize=fuzzer")
