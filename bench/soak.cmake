# Long soak of a running skarv-server (scripts/soak.sh runs it and samples the
# server's memory); not part of the test command.
if(TARGET net_socketio_client)
  add_executable(soak_clients ${CMAKE_CURRENT_LIST_DIR}/soak_clients.cpp)
  target_link_libraries(soak_clients PRIVATE net_socketio_client skarv_warnings)
endif()
