# Game-server load: our game service against the same room rules on the official
# Node server (bench/game_room_node.js), see bench/game_room.cpp for the figures.
if(TARGET skarv-server AND TARGET net_socketio_client)
  add_executable(game_room ${CMAKE_CURRENT_LIST_DIR}/game_room.cpp)
  target_link_libraries(game_room PRIVATE net_socketio_client skarv_warnings)
  target_compile_definitions(game_room PRIVATE SKARV_GAME_SERVER="$<TARGET_FILE:skarv-server>"
    SKARV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(game_room skarv-server)
endif()
