# Friends server reads at scale (friend list and player search on SQLite and PostgreSQL).
if(TARGET skarv_services)
  add_executable(bench_social_friends ${CMAKE_CURRENT_LIST_DIR}/social_friends.cpp)
  target_link_libraries(bench_social_friends PRIVATE skarv_services skarv_warnings)
endif()
