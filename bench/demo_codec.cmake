# Demo codec against its ceilings (simdjson, the bench-only Debian package
# libsimdjson-dev, and libdeflate, which the game uses too), and the replay step.
find_library(SKARV_SIMDJSON_LIB simdjson)
if(TARGET game_demos AND SKARV_SIMDJSON_LIB)
  add_executable(bench_demo_codec ${CMAKE_CURRENT_LIST_DIR}/demo_codec.cpp)
  target_link_libraries(bench_demo_codec PRIVATE game::demos ${SKARV_SIMDJSON_LIB} PkgConfig::LIBDEFLATE
    benchmark::benchmark skarv_warnings)
endif()
