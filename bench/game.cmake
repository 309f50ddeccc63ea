# Game: one fixed step of the largest shipped map with the player and 16 idle
# remote capsules against Bullet's bare step of the same world, and the headless
# run speed of a scripted 120-second run.
if(TARGET game_app AND TARGET engine_physics)
  add_executable(bench_game ${CMAKE_CURRENT_LIST_DIR}/game_step.cpp)
  target_link_libraries(bench_game PRIVATE game_app benchmark::benchmark skarv_warnings)
  target_include_directories(bench_game PRIVATE ${CMAKE_SOURCE_DIR}/engine/physics)
endif()

# The same step as a controller / bare Bullet ratio readable under load: interleaved
# repetitions in thread CPU time, medians and spread (bench/step_ratio.cpp).
if(TARGET game_app AND TARGET engine_physics)
  add_executable(bench_step_ratio ${CMAKE_CURRENT_LIST_DIR}/step_ratio.cpp)
  target_link_libraries(bench_step_ratio PRIVATE game_app skarv_warnings)
  target_include_directories(bench_step_ratio PRIVATE ${CMAKE_SOURCE_DIR}/engine/physics)
endif()
