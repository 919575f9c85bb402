# SPDX-License-Identifier: GPL-2.0-or-later
# Board replies: the device link and the engine are compiled into the target
# so that the fuzzer sees their coverage; the harness is shared with the
# regression test (tests/fuzz_regressions).
include(${CMAKE_CURRENT_LIST_DIR}/sources_of.cmake)
quilex_sources_of(replies_sources quilex_device quilex_engine)
quilex_add_fuzzer(fuzz_replies
  ${CMAKE_CURRENT_LIST_DIR}/fuzz_replies.cpp
  ${CMAKE_CURRENT_LIST_DIR}/replies_harness.cpp
  ${replies_sources})
target_link_libraries(fuzz_replies PRIVATE quilex_hostif quilex_fakes)
quilex_includes_of(fuzz_replies quilex_device quilex_engine)
# The harness's own checks need no coverage feedback; without it they do not
# slow every run down with comparison tracing (the sanitizers stay on).
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/replies_harness.cpp
  TARGET_DIRECTORY fuzz_replies PROPERTIES COMPILE_OPTIONS "-fno-sanitize=fuzzer")
