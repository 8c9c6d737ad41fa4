set(TQ_FEERUN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/class_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run_driver.cpp
)
