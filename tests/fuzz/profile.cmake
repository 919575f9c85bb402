# Profile documents: the settings sources are compiled into the target so that
# the fuzzer sees their coverage.
quilex_add_fuzzer(fuzz_profile
  ${CMAKE_CURRENT_LIST_DIR}/fuzz_profile.cpp
  ${PROJECT_SOURCE_DIR}/settings/code_page.cpp
  ${PROJECT_SOURCE_DIR}/settings/profile_store.cpp
  ${PROJECT_SOURCE_DIR}/settings/plugin_settings.cpp)
target_link_libraries(fuzz_profile PRIVATE PkgConfig::PUGIXML quilex_fakes)
