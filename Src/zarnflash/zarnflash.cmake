# zarnflash: the command-line uploader (build/Src/zarnflash, next to ZarnFirm).
# Everything but main.cpp is zarnflash_lib, which the unit tests link too.
add_library(zarnflash_lib STATIC
    ${CMAKE_CURRENT_LIST_DIR}/Board.cpp ${CMAKE_CURRENT_LIST_DIR}/Board.h
    ${CMAKE_CURRENT_LIST_DIR}/Cli.cpp ${CMAKE_CURRENT_LIST_DIR}/Cli.h
    ${CMAKE_CURRENT_LIST_DIR}/Commands.h
    ${CMAKE_CURRENT_LIST_DIR}/Console.h
    ${CMAKE_CURRENT_LIST_DIR}/Descriptors.h
    ${CMAKE_CURRENT_LIST_DIR}/FileStamp.h
    ${CMAKE_CURRENT_LIST_DIR}/Help.cpp ${CMAKE_CURRENT_LIST_DIR}/Help.h
    ${CMAKE_CURRENT_LIST_DIR}/ImageGuard.cpp ${CMAKE_CURRENT_LIST_DIR}/ImageGuard.h
    ${CMAKE_CURRENT_LIST_DIR}/InfoCommand.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PackCommand.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PortJson.cpp ${CMAKE_CURRENT_LIST_DIR}/PortJson.h
    ${CMAKE_CURRENT_LIST_DIR}/Ports.cpp ${CMAKE_CURRENT_LIST_DIR}/Ports.h
    ${CMAKE_CURRENT_LIST_DIR}/PortWatch.cpp ${CMAKE_CURRENT_LIST_DIR}/PortWatch.h
    ${CMAKE_CURRENT_LIST_DIR}/PortsCommand.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecordFile.h
    ${CMAKE_CURRENT_LIST_DIR}/RecordStore.h
    ${CMAKE_CURRENT_LIST_DIR}/RecordStores.cpp ${CMAKE_CURRENT_LIST_DIR}/RecordStores.h
    ${CMAKE_CURRENT_LIST_DIR}/RecordsCommand.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Report.cpp ${CMAKE_CURRENT_LIST_DIR}/Report.h
    ${CMAKE_CURRENT_LIST_DIR}/SignalTarget.h
    ${CMAKE_CURRENT_LIST_DIR}/Jig.cpp ${CMAKE_CURRENT_LIST_DIR}/Jig.h
    ${CMAKE_CURRENT_LIST_DIR}/SlotsFile.cpp ${CMAKE_CURRENT_LIST_DIR}/SlotsFile.h
    ${CMAKE_CURRENT_LIST_DIR}/Station.cpp ${CMAKE_CURRENT_LIST_DIR}/Station.h
    ${CMAKE_CURRENT_LIST_DIR}/StationCommand.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StationBoard.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StationRecord.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UploadCommand.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UploadJob.cpp ${CMAKE_CURRENT_LIST_DIR}/UploadJob.h
    ${CMAKE_CURRENT_LIST_DIR}/UploadRun.cpp ${CMAKE_CURRENT_LIST_DIR}/UploadRun.h
    ${CMAKE_CURRENT_LIST_DIR}/Zarnflash.cpp ${CMAKE_CURRENT_LIST_DIR}/ZarnflashTr.h)
# What differs between the systems: a file of each per system.
if(WIN32)
  set(zarnflash_os win)
else()
  set(zarnflash_os posix)
endif()
foreach(part Console Descriptors FileStamp PortScan RecordFile)
  target_sources(zarnflash_lib PRIVATE ${CMAKE_CURRENT_LIST_DIR}/${part}_${zarnflash_os}.cpp)
endforeach()
target_link_libraries(zarnflash_lib PUBLIC zarn_core)
# Records in a database where Qt SQL is there (not in the Windows build).
if(TARGET Qt6::Sql)
  target_sources(zarnflash_lib PRIVATE
      ${CMAKE_CURRENT_LIST_DIR}/RecordDatabase.cpp ${CMAKE_CURRENT_LIST_DIR}/RecordDatabase.h)
  target_compile_definitions(zarnflash_lib PUBLIC ZARN_RECORD_DATABASE)
  target_link_libraries(zarnflash_lib PUBLIC Qt6::Sql)
endif()

qt_add_executable(zarnflash ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
if(WIN32)
  # The icon and the version in the file's properties.
  target_sources(zarnflash PRIVATE ${CMAKE_CURRENT_LIST_DIR}/zarnflash.rc ${zarn_ico})
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/zarnflash.rc PROPERTIES
      COMPILE_DEFINITIONS "${zarn_rc_definitions}" OBJECT_DEPENDS ${zarn_ico})
endif()
set_target_properties(zarnflash PROPERTIES MACOSX_BUNDLE OFF)
target_link_libraries(zarnflash PRIVATE zarnflash_lib)
