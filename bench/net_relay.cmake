# Socket.IO relay benchmark: our server against the official Node server, driven by
# a load generator on our client library (see bench/net_relay.cpp for the figures).
if(TARGET net_socketio_server AND TARGET net_socketio_client)
  add_executable(net_relay_server ${CMAKE_CURRENT_LIST_DIR}/net_relay_server.cpp)
  target_link_libraries(net_relay_server PRIVATE net_socketio_server skarv_warnings)
  add_executable(net_relay ${CMAKE_CURRENT_LIST_DIR}/net_relay.cpp)
  target_link_libraries(net_relay PRIVATE net_socketio_client skarv_warnings)
  target_compile_definitions(net_relay PRIVATE SKARV_RELAY_SERVER="$<TARGET_FILE:net_relay_server>"
    SKARV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(net_relay net_relay_server)
endif()
