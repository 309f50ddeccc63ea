# Online client: main-thread cost of a room of 16 moving players (decode, merge, glide).
if(TARGET game_online AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/online_room.cpp)
  add_executable(bench_online_room ${CMAKE_CURRENT_LIST_DIR}/online_room.cpp)
  target_link_libraries(bench_online_room PRIVATE game_online benchmark::benchmark skarv_warnings)
endif()
