# The window's sources. The settings file (ini reader/writer and the port
# settings stored in it) is a list of its own, so the settings tests and the
# fuzz build can take it without the widgets.
set(zarn_settings_sources
    ${CMAKE_CURRENT_LIST_DIR}/IniFile.cpp ${CMAKE_CURRENT_LIST_DIR}/IniFile.h
    ${CMAKE_CURRENT_LIST_DIR}/PortSettings.cpp ${CMAKE_CURRENT_LIST_DIR}/PortSettings.h
    ${CMAKE_CURRENT_LIST_DIR}/WindowTr.h)
set(zarn_window_sources
    ${CMAKE_CURRENT_LIST_DIR}/frmMain.cpp ${CMAKE_CURRENT_LIST_DIR}/frmMain.h
    ${CMAKE_CURRENT_LIST_DIR}/frmMainObserver.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frmMainControls.cpp ${CMAKE_CURRENT_LIST_DIR}/frmMainLayout.h
    ${CMAKE_CURRENT_LIST_DIR}/Application.cpp ${CMAKE_CURRENT_LIST_DIR}/Application.h
    ${CMAKE_CURRENT_LIST_DIR}/BaudList.cpp ${CMAKE_CURRENT_LIST_DIR}/BaudList.h
    ${CMAKE_CURRENT_LIST_DIR}/CommandLine.cpp ${CMAKE_CURRENT_LIST_DIR}/CommandLine.h
    ${CMAKE_CURRENT_LIST_DIR}/DevicePane.cpp ${CMAKE_CURRENT_LIST_DIR}/DevicePane.h
    ${CMAKE_CURRENT_LIST_DIR}/DisplayCheck.cpp ${CMAKE_CURRENT_LIST_DIR}/DisplayCheck.h
    ${CMAKE_CURRENT_LIST_DIR}/ErrorDisplay.cpp ${CMAKE_CURRENT_LIST_DIR}/ErrorDisplay.h
    ${CMAKE_CURRENT_LIST_DIR}/PortComboBox.cpp ${CMAKE_CURRENT_LIST_DIR}/PortComboBox.h
    ${CMAKE_CURRENT_LIST_DIR}/ProgressPacer.cpp ${CMAKE_CURRENT_LIST_DIR}/ProgressPacer.h
    ${CMAKE_CURRENT_LIST_DIR}/StatusPanel.cpp ${CMAKE_CURRENT_LIST_DIR}/StatusPanel.h
    ${CMAKE_CURRENT_LIST_DIR}/StopSignals.cpp ${CMAKE_CURRENT_LIST_DIR}/StopSignals.h
    ${CMAKE_CURRENT_LIST_DIR}/UploadBar.cpp ${CMAKE_CURRENT_LIST_DIR}/UploadBar.h
    ${CMAKE_CURRENT_LIST_DIR}/UploadChoices.cpp ${CMAKE_CURRENT_LIST_DIR}/UploadChoices.h
    ${CMAKE_CURRENT_LIST_DIR}/WindowLanguage.cpp ${CMAKE_CURRENT_LIST_DIR}/WindowLanguage.h)
