# The window: TfrmMain and its widgets as a library that the program and the
# window tests link, and the ZarnFirm program itself.
add_library(zarn_window STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/main.h
    ${CMAKE_CURRENT_SOURCE_DIR}/Gui/Application.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Gui/Application.h
    ${CMAKE_CURRENT_SOURCE_DIR}/Gui/ErrorDisplay.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Gui/ErrorDisplay.h
    ${CMAKE_CURRENT_SOURCE_DIR}/Gui/PortComboBox.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Gui/PortComboBox.h
    ${CMAKE_CURRENT_SOURCE_DIR}/Gui/StatusPanel.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Gui/StatusPanel.h)
target_link_libraries(zarn_window PUBLIC zarn_core Qt6::Widgets)

qt_add_executable(ZarnFirm WIN32 ${CMAKE_CURRENT_SOURCE_DIR}/ZarnFirm.cpp)
target_link_libraries(ZarnFirm PRIVATE zarn_window)
