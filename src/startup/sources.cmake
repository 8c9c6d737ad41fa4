set(TQ_STARTUP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/startup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/launch_and_wait.cpp
  ${CMAKE_CURRENT_LIST_DIR}/create_right.cpp
  ${CMAKE_CURRENT_LIST_DIR}/site_check.cpp
)
