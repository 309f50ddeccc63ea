# The web pages' reads: the all-time board and the boards document over a year of runs.
if(TARGET skarv_server_core)
  add_executable(bench_web_boards ${CMAKE_CURRENT_LIST_DIR}/web_boards.cpp)
  target_link_libraries(bench_web_boards PRIVATE skarv_server_core benchmark::benchmark skarv_warnings)
endif()
