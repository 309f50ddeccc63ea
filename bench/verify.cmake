# Run checks: re-simulating a two-minute run (in process and as the services' checker
# process) and the room relay's latency while 100 checks wait (bench/verify_run.cpp).
if(TARGET game_verify AND TARGET skarv_services AND TARGET net_socketio_client AND TARGET skarv-verify)
  add_executable(bench_verify ${CMAKE_CURRENT_LIST_DIR}/verify_run.cpp)
  target_link_libraries(bench_verify PRIVATE game_verify skarv_services net_socketio_client skarv_warnings)
  add_dependencies(bench_verify skarv-verify)
endif()
