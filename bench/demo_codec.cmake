# Demo codec against its ceilings (simdjson and libdeflate: bench-only Debian
# packages libsimdjson-dev and libdeflate-dev), and the replay step.
find_library(SKARV_SIMDJSON_LIB simdjson)
find_library(SKARV_LIBDEFLATE_LIB deflate)
if(TARGET game_demos AND SKARV_SIMDJSON_LIB AND SKARV_LIBDEFLATE_LIB)
  add_executable(bench_demo_codec ${CMAKE_CURRENT_LIST_DIR}/demo_codec.cpp)
  target_link_libraries(bench_demo_codec PRIVATE game::demos ${SKARV_SIMDJSON_LIB} ${SKARV_LIBDEFLATE_LIB}
    benchmark::benchmark skarv_warnings)
endif()
