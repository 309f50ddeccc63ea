# Preference store: cost of a committed write and of a read.
if(TARGET engine_platform)
  add_executable(bench_prefstore ${CMAKE_CURRENT_LIST_DIR}/prefstore_bench.cpp)
  target_link_libraries(bench_prefstore PRIVATE engine::platform PkgConfig::SQLITE3 benchmark::benchmark skarv_warnings)
endif()
