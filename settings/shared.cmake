# qip_shared: the code both add-in libraries carry (registry access and the shared routines).
# Other fragments add their sources to it with target_sources.
add_library(qip_shared STATIC
  ${CMAKE_CURRENT_LIST_DIR}/registry_access.cpp
  ${CMAKE_CURRENT_LIST_DIR}/common.cpp)
target_link_libraries(qip_shared PUBLIC qip_runtime qip_system qip_registry)
