# Ghosts: the per-frame main-thread cost of nine ghost bodies gliding (headless),
# and bench/race_fps.sh for the frame time of a race on the largest surf map at
# 1280x720 "Fast" (windowed, under xvfb-run on llvmpipe).
if(TARGET game_ghosts)
  add_executable(bench_ghosts ${CMAKE_CURRENT_LIST_DIR}/ghosts_bench.cpp)
  target_link_libraries(bench_ghosts PRIVATE game_ghosts benchmark::benchmark skarv_warnings)
endif()
