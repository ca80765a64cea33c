# The data-age reminder and its notice. It reads the add-in's SettingsStore (addin/), so it is a
# library of its own that the add-in links in place of its stand-in.
add_library(qip_settings_datawarn STATIC ${CMAKE_CURRENT_LIST_DIR}/datawarn.cpp)
target_link_libraries(qip_settings_datawarn PUBLIC qip_addin_store qip_settings qip_forms qip_system)
