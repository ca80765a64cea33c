# Zip extraction: cUnZip and its module mUnzip. The unzip library is bound by name at run time,
# so it is built beside, not linked.
add_library(qip_settings_unzip STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/c_unzip.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/m_unzip.cpp)
target_link_libraries(qip_settings_unzip PUBLIC qip_runtime ${CMAKE_DL_LIBS})
add_dependencies(qip_settings_unzip qip_unzip)
