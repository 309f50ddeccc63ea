# Front end: frame time of a 500-object scene at 1280x720 (needs a display; run
# under xvfb-run with Mesa's llvmpipe) and CPU time of drawing 200 widgets headless.
if(TARGET engine_window)
  add_executable(bench_render ${CMAKE_CURRENT_LIST_DIR}/render_frame.cpp)
  target_link_libraries(bench_render PRIVATE engine::window benchmark::benchmark skarv_warnings)
endif()
