# Services: the room relay with the full game-server rules (in-process and over
# loopback sockets) and the information service's request rate.
if(TARGET skarv_services AND TARGET net_socketio_client)
  add_executable(bench_server_relay ${CMAKE_CURRENT_LIST_DIR}/server_relay.cpp)
  target_link_libraries(bench_server_relay PRIVATE skarv_services net_socketio_client benchmark::benchmark skarv_warnings)
  add_executable(bench_server_http ${CMAKE_CURRENT_LIST_DIR}/server_http.cpp)
  target_link_libraries(bench_server_http PRIVATE skarv_services benchmark::benchmark skarv_warnings)
endif()
