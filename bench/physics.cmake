# Physics: one fixed step of a 500-collider level, through our wrapper and through
# Bullet alone on the same scene.
if(TARGET engine_physics)
  add_executable(bench_physics ${CMAKE_CURRENT_LIST_DIR}/physics_step.cpp)
  target_link_libraries(bench_physics PRIVATE engine::physics benchmark::benchmark skarv_warnings)
endif()
