# zarnflash: the command-line uploader (build/Src/zarnflash, next to ZarnFirm).
qt_add_executable(zarnflash
    ${CMAKE_CURRENT_LIST_DIR}/main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Board.cpp ${CMAKE_CURRENT_LIST_DIR}/Board.h
    ${CMAKE_CURRENT_LIST_DIR}/Cli.cpp ${CMAKE_CURRENT_LIST_DIR}/Cli.h
    ${CMAKE_CURRENT_LIST_DIR}/Commands.h
    ${CMAKE_CURRENT_LIST_DIR}/Descriptors.cpp ${CMAKE_CURRENT_LIST_DIR}/Descriptors.h
    ${CMAKE_CURRENT_LIST_DIR}/ImageGuard.cpp ${CMAKE_CURRENT_LIST_DIR}/ImageGuard.h
    ${CMAKE_CURRENT_LIST_DIR}/InfoCommand.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PackCommand.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PortJson.cpp ${CMAKE_CURRENT_LIST_DIR}/PortJson.h
    ${CMAKE_CURRENT_LIST_DIR}/Ports.cpp ${CMAKE_CURRENT_LIST_DIR}/Ports.h
    ${CMAKE_CURRENT_LIST_DIR}/PortWatch.cpp ${CMAKE_CURRENT_LIST_DIR}/PortWatch.h
    ${CMAKE_CURRENT_LIST_DIR}/PortsCommand.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecordFile.cpp ${CMAKE_CURRENT_LIST_DIR}/RecordFile.h
    ${CMAKE_CURRENT_LIST_DIR}/SignalTarget.h
    ${CMAKE_CURRENT_LIST_DIR}/StopSignals.cpp ${CMAKE_CURRENT_LIST_DIR}/StopSignals.h
    ${CMAKE_CURRENT_LIST_DIR}/StationCommand.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UploadCommand.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UploadJob.cpp ${CMAKE_CURRENT_LIST_DIR}/UploadJob.h)
set_target_properties(zarnflash PROPERTIES MACOSX_BUNDLE OFF)
target_link_libraries(zarnflash PRIVATE zarn_core)
