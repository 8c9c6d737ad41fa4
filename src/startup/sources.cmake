set(TQ_STARTUP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/startup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/launch_and_wait.cpp
)
