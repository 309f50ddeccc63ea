# Items: building the inventory screen with 1,000 items (headless CPU time), and
# bench/items_fps.sh for the frame time of the case scene and a level with the
# viewmodel at 1280x720 "Fast" (windowed, under xvfb-run on llvmpipe).
if(TARGET game_economy_screens)
  add_executable(bench_items ${CMAKE_CURRENT_LIST_DIR}/items_bench.cpp)
  target_link_libraries(bench_items PRIVATE game_economy_screens benchmark::benchmark skarv_warnings)
endif()
