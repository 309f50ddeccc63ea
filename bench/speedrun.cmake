# Speedrun tools: the per-frame work the practice, split and strafe-trainer HUD add
# in a level, and the after-run speed plot of a ten-minute run.
if(TARGET game_app)
  add_executable(bench_speedrun ${CMAKE_CURRENT_LIST_DIR}/speedrun_hud.cpp)
  target_link_libraries(bench_speedrun PRIVATE game_app benchmark::benchmark skarv_warnings)
endif()
