# The core library's sources, a folder per layer, lowest first. A layer
# includes only the layers before it (scripts/layers checks it). No widget
# in any of them. The main build and the fuzz build both compile this list.
set(zarn_core_layers base image wire line link upload)
set(zarn_core_sources)
# base/: bytes, the clock, checksums, errors and the reasons in words, safe reading and writing, escaping
list(APPEND zarn_core_sources
    ${CMAKE_CURRENT_LIST_DIR}/base/Bytes.h
    ${CMAKE_CURRENT_LIST_DIR}/base/MonoClock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/base/MonoClock.h
    ${CMAKE_CURRENT_LIST_DIR}/base/HotPath.h
    ${CMAKE_CURRENT_LIST_DIR}/base/Callback.h
    ${CMAKE_CURRENT_LIST_DIR}/base/Crc.cpp
    ${CMAKE_CURRENT_LIST_DIR}/base/Crc.h
    ${CMAKE_CURRENT_LIST_DIR}/base/Errors.h
    ${CMAKE_CURRENT_LIST_DIR}/base/FailureText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/base/FailureText.h
    ${CMAKE_CURRENT_LIST_DIR}/base/Reasons.cpp
    ${CMAKE_CURRENT_LIST_DIR}/base/Reasons.h
    ${CMAKE_CURRENT_LIST_DIR}/base/ReadFile.h
    ${CMAKE_CURRENT_LIST_DIR}/base/ReadOpenedFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/base/WriteAll.cpp
    ${CMAKE_CURRENT_LIST_DIR}/base/WriteAll.h
    ${CMAKE_CURRENT_LIST_DIR}/base/SafePath.h
    ${CMAKE_CURRENT_LIST_DIR}/base/Escape.cpp
    ${CMAKE_CURRENT_LIST_DIR}/base/Escape.h
    ${CMAKE_CURRENT_LIST_DIR}/base/CodePage1251.cpp
    ${CMAKE_CURRENT_LIST_DIR}/base/CodePage1251.h
    ${CMAKE_CURRENT_LIST_DIR}/base/StopSignals.h
    ${CMAKE_CURRENT_LIST_DIR}/base/Language.cpp
    ${CMAKE_CURRENT_LIST_DIR}/base/Language.h
    ${CMAKE_CURRENT_LIST_DIR}/base/BaseTr.h)
# Each system's own forms of what differs: whole files, one per system.
if(WIN32)
  list(APPEND zarn_core_sources
      ${CMAKE_CURRENT_LIST_DIR}/base/ReadFile_win.cpp
      ${CMAKE_CURRENT_LIST_DIR}/base/Reasons_win.cpp
      ${CMAKE_CURRENT_LIST_DIR}/base/SafePath_win.cpp
      ${CMAKE_CURRENT_LIST_DIR}/base/StopSignals_win.cpp)
else()
  list(APPEND zarn_core_sources
      ${CMAKE_CURRENT_LIST_DIR}/base/ReadFile.cpp
      ${CMAKE_CURRENT_LIST_DIR}/base/SafePath.cpp
      ${CMAKE_CURRENT_LIST_DIR}/base/StopSignals.cpp)
endif()
# image/: the firmware file and the packer
list(APPEND zarn_core_sources
    ${CMAKE_CURRENT_LIST_DIR}/image/ImageTr.h
    ${CMAKE_CURRENT_LIST_DIR}/image/Image.cpp
    ${CMAKE_CURRENT_LIST_DIR}/image/Image.h
    ${CMAKE_CURRENT_LIST_DIR}/image/Pack.cpp
    ${CMAKE_CURRENT_LIST_DIR}/image/Pack.h)
# wire/: the protocol's frames, the receive parser, the result codes' texts
list(APPEND zarn_core_sources
    ${CMAKE_CURRENT_LIST_DIR}/wire/WireTr.h
    ${CMAKE_CURRENT_LIST_DIR}/wire/ZarnProtocol.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wire/ZarnProtocol.h
    ${CMAKE_CURRENT_LIST_DIR}/wire/ResultText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wire/ResultText.h
    ${CMAKE_CURRENT_LIST_DIR}/wire/ReceiveParser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wire/ReceiveParser.h)
# line/: the line to the device behind one interface: serial, network (Telnet/RFC 2217), port names, rates, the system's ports
list(APPEND zarn_core_sources
    ${CMAKE_CURRENT_LIST_DIR}/line/LineTr.h
    ${CMAKE_CURRENT_LIST_DIR}/line/PortAccess.h
    ${CMAKE_CURRENT_LIST_DIR}/line/PortName.cpp
    ${CMAKE_CURRENT_LIST_DIR}/line/PortName.h
    ${CMAKE_CURRENT_LIST_DIR}/line/SystemPorts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/line/SystemPorts.h
    ${CMAKE_CURRENT_LIST_DIR}/line/BaudRates.cpp
    ${CMAKE_CURRENT_LIST_DIR}/line/BaudRates.h
    ${CMAKE_CURRENT_LIST_DIR}/line/LineSettings.h
    ${CMAKE_CURRENT_LIST_DIR}/line/Wakeup.h
    ${CMAKE_CURRENT_LIST_DIR}/line/Line.h
    ${CMAKE_CURRENT_LIST_DIR}/line/TelnetCodec.cpp
    ${CMAKE_CURRENT_LIST_DIR}/line/TelnetCodec.h
    ${CMAKE_CURRENT_LIST_DIR}/line/NetworkLine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/line/NetworkLine.h
    ${CMAKE_CURRENT_LIST_DIR}/line/LineFactory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/line/LineFactory.h
    ${CMAKE_CURRENT_LIST_DIR}/line/NetworkNegotiation.cpp)
# The local serial port: the comm API's on Windows (the port is exclusive
# there: no lock files, no guards); QSerialPort's with the POSIX calls
# beside it elsewhere.
if(WIN32)
  list(APPEND zarn_core_sources
      ${CMAKE_CURRENT_LIST_DIR}/line/Wakeup_win.cpp
      ${CMAKE_CURRENT_LIST_DIR}/line/WinSerialLine.cpp
      ${CMAKE_CURRENT_LIST_DIR}/line/WinSerialLine.h
      ${CMAKE_CURRENT_LIST_DIR}/line/PortAccess_win.cpp)
else()
  list(APPEND zarn_core_sources
      ${CMAKE_CURRENT_LIST_DIR}/line/Wakeup.cpp
      ${CMAKE_CURRENT_LIST_DIR}/line/SerialLine.cpp
      ${CMAKE_CURRENT_LIST_DIR}/line/SerialLine.h
      ${CMAKE_CURRENT_LIST_DIR}/line/PortGuards.cpp
      ${CMAKE_CURRENT_LIST_DIR}/line/PortGuards.h
      ${CMAKE_CURRENT_LIST_DIR}/line/PortAccess_posix.cpp
      ${CMAKE_CURRENT_LIST_DIR}/line/SerialSettings.cpp
      ${CMAKE_CURRENT_LIST_DIR}/line/SerialSettings.h)
endif()
# link/: the device link TZarn (its requests, its waits, its settling, its notes of each frame), its policy, reply timing and ledger, the device log
list(APPEND zarn_core_sources
    ${CMAKE_CURRENT_LIST_DIR}/link/LinkTr.h
    ${CMAKE_CURRENT_LIST_DIR}/link/DeviceLog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/link/DeviceLog.h
    ${CMAKE_CURRENT_LIST_DIR}/link/ReplyLedger.cpp
    ${CMAKE_CURRENT_LIST_DIR}/link/ReplyLedger.h
    ${CMAKE_CURRENT_LIST_DIR}/link/ReplyTiming.cpp
    ${CMAKE_CURRENT_LIST_DIR}/link/ReplyTiming.h
    ${CMAKE_CURRENT_LIST_DIR}/link/Zarn.cpp
    ${CMAKE_CURRENT_LIST_DIR}/link/Zarn.h
    ${CMAKE_CURRENT_LIST_DIR}/link/LinkObserver.h
    ${CMAKE_CURRENT_LIST_DIR}/link/LinkPolicy.h
    ${CMAKE_CURRENT_LIST_DIR}/link/WaitMode.h
    ${CMAKE_CURRENT_LIST_DIR}/link/ZarnFrames.cpp
    ${CMAKE_CURRENT_LIST_DIR}/link/ZarnSettle.cpp
    ${CMAKE_CURRENT_LIST_DIR}/link/ZarnWaits.h)
if(WIN32)
  list(APPEND zarn_core_sources ${CMAKE_CURRENT_LIST_DIR}/link/DeviceLog_win.cpp)
endif()
# upload/: the upload sequence, the operation that runs it on a device, its outcome as data and the words for it, its observer
list(APPEND zarn_core_sources
    ${CMAKE_CURRENT_LIST_DIR}/upload/UploadTr.h
    ${CMAKE_CURRENT_LIST_DIR}/upload/Outcome.h
    ${CMAKE_CURRENT_LIST_DIR}/upload/UploadObserver.h
    ${CMAKE_CURRENT_LIST_DIR}/upload/OutcomeText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/upload/OutcomeText.h
    ${CMAKE_CURRENT_LIST_DIR}/upload/Hints.cpp
    ${CMAKE_CURRENT_LIST_DIR}/upload/Hints.h
    ${CMAKE_CURRENT_LIST_DIR}/upload/Probe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/upload/Probe.h
    ${CMAKE_CURRENT_LIST_DIR}/upload/Upload.cpp
    ${CMAKE_CURRENT_LIST_DIR}/upload/Upload.h
    ${CMAKE_CURRENT_LIST_DIR}/upload/UploadOperation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/upload/UploadOperation.h)
