add_subdirectory(${CMAKE_CURRENT_SOURCE_DIR}/peers ${CMAKE_CURRENT_BINARY_DIR}/peers)
