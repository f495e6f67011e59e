# The window: the settings file as a small library, TfrmMain and its widgets
# as a library that the program and the window tests link, and the ZarnFirm
# program itself.
include(${CMAKE_CURRENT_LIST_DIR}/sources.cmake)

add_library(zarn_settings STATIC ${zarn_settings_sources})
target_link_libraries(zarn_settings PUBLIC zarn_core)

add_library(zarn_window STATIC ${zarn_window_sources})
target_link_libraries(zarn_window PUBLIC zarn_settings Qt6::Widgets)

qt_add_executable(ZarnFirm WIN32 ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(ZarnFirm PRIVATE zarn_window)
if(WIN32)
  # The icon and the version in the file's properties.
  target_sources(ZarnFirm PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ZarnFirm.rc ${zarn_ico})
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/ZarnFirm.rc PROPERTIES
      COMPILE_DEFINITIONS "${zarn_rc_definitions}" OBJECT_DEPENDS ${zarn_ico})
endif()

# The program's icon, drawn in packaging/icons/ZarnFirm.svg; the PNG sizes
# rendered from it serve as the window icon.
set(zarn_icon_files)
foreach(size 16 24 32 48 64 128 256)
  list(APPEND zarn_icon_files ${PROJECT_SOURCE_DIR}/packaging/icons/ZarnFirm-${size}.png)
endforeach()
qt_add_resources(zarn_window "zarn_icons" PREFIX "/icons"
    BASE ${PROJECT_SOURCE_DIR}/packaging/icons FILES ${zarn_icon_files})
