# Database names, connection string and table reference, the preferences and the library's
# settings class go into qip_shared; the add-in's settings store is qip_settings.
target_sources(qip_shared PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/database.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preferences.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lib_settings.cpp)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/database.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS QIP_DB_PASSWORD="${QIP_DB_PASSWORD}")

add_library(qip_settings STATIC ${CMAKE_CURRENT_LIST_DIR}/store.cpp)
target_link_libraries(qip_settings PUBLIC qip_shared qip_ado qip_system qip_runtime)
