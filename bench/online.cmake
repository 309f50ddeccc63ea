# Online client: main-thread cost of a room of 16 moving players (decode, merge,
# glide), in-process and end to end against the local services.
if(TARGET game_online AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/online_room.cpp)
  add_executable(bench_online_room ${CMAKE_CURRENT_LIST_DIR}/online_room.cpp)
  target_link_libraries(bench_online_room PRIVATE game_online benchmark::benchmark skarv_warnings)
endif()
if(TARGET game_online AND TARGET online_test_peer AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/online_traffic.cpp)
  add_executable(bench_online_traffic ${CMAKE_CURRENT_LIST_DIR}/online_traffic.cpp)
  target_link_libraries(bench_online_traffic PRIVATE game_online benchmark::benchmark skarv_warnings)
  target_compile_definitions(bench_online_traffic PRIVATE SKARV_BIN_DIR="${CMAKE_BINARY_DIR}")
  add_dependencies(bench_online_traffic online_test_peer)
endif()
