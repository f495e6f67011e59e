# The core library's sources: checksums, firmware image and packer, wire
# protocol, receive parser, device log, lines and their wake-up, device link,
# upload sequence, its outcome as data and the words for it, the observer
# of an upload, the placement and the callbacks of its per-block path,
# result texts, baud rates, port names, errors and the wording of system
# reasons, file reading and writing, and which paths may be written. No widget in it. The main build and the
# fuzz build both compile exactly this list.
set(zarn_core_sources
    ${CMAKE_CURRENT_LIST_DIR}/bytes.h
    ${CMAKE_CURRENT_LIST_DIR}/MonoClock.cpp ${CMAKE_CURRENT_LIST_DIR}/MonoClock.h
    ${CMAKE_CURRENT_LIST_DIR}/hotpath.h
    ${CMAKE_CURRENT_LIST_DIR}/callback.h
    ${CMAKE_CURRENT_LIST_DIR}/crc.cpp ${CMAKE_CURRENT_LIST_DIR}/crc.h
    ${CMAKE_CURRENT_LIST_DIR}/errors.h
    ${CMAKE_CURRENT_LIST_DIR}/FailureText.cpp ${CMAKE_CURRENT_LIST_DIR}/FailureText.h
    ${CMAKE_CURRENT_LIST_DIR}/reasons.cpp ${CMAKE_CURRENT_LIST_DIR}/reasons.h
    ${CMAKE_CURRENT_LIST_DIR}/readfile.cpp ${CMAKE_CURRENT_LIST_DIR}/readfile.h
    ${CMAKE_CURRENT_LIST_DIR}/writeall.cpp ${CMAKE_CURRENT_LIST_DIR}/writeall.h
    ${CMAKE_CURRENT_LIST_DIR}/safepath.cpp ${CMAKE_CURRENT_LIST_DIR}/safepath.h
    ${CMAKE_CURRENT_LIST_DIR}/image.cpp ${CMAKE_CURRENT_LIST_DIR}/image.h
    ${CMAKE_CURRENT_LIST_DIR}/pack.cpp ${CMAKE_CURRENT_LIST_DIR}/pack.h
    ${CMAKE_CURRENT_LIST_DIR}/portname.cpp ${CMAKE_CURRENT_LIST_DIR}/portname.h
    ${CMAKE_CURRENT_LIST_DIR}/SystemPorts.cpp ${CMAKE_CURRENT_LIST_DIR}/SystemPorts.h
    ${CMAKE_CURRENT_LIST_DIR}/ZarnProtocol.cpp ${CMAKE_CURRENT_LIST_DIR}/ZarnProtocol.h
    ${CMAKE_CURRENT_LIST_DIR}/ResultText.cpp ${CMAKE_CURRENT_LIST_DIR}/ResultText.h
    ${CMAKE_CURRENT_LIST_DIR}/BaudRates.cpp ${CMAKE_CURRENT_LIST_DIR}/BaudRates.h
    ${CMAKE_CURRENT_LIST_DIR}/ReceiveParser.cpp ${CMAKE_CURRENT_LIST_DIR}/ReceiveParser.h
    ${CMAKE_CURRENT_LIST_DIR}/escape.cpp ${CMAKE_CURRENT_LIST_DIR}/escape.h
    ${CMAKE_CURRENT_LIST_DIR}/DeviceLog.cpp ${CMAKE_CURRENT_LIST_DIR}/DeviceLog.h
    ${CMAKE_CURRENT_LIST_DIR}/LineSettings.h
    ${CMAKE_CURRENT_LIST_DIR}/Wakeup.cpp ${CMAKE_CURRENT_LIST_DIR}/Wakeup.h
    ${CMAKE_CURRENT_LIST_DIR}/Line.h
    ${CMAKE_CURRENT_LIST_DIR}/SerialLine.cpp ${CMAKE_CURRENT_LIST_DIR}/SerialLine.h
    ${CMAKE_CURRENT_LIST_DIR}/ReplyLedger.cpp ${CMAKE_CURRENT_LIST_DIR}/ReplyLedger.h
    ${CMAKE_CURRENT_LIST_DIR}/ReplyTiming.cpp ${CMAKE_CURRENT_LIST_DIR}/ReplyTiming.h
    ${CMAKE_CURRENT_LIST_DIR}/Zarn.cpp ${CMAKE_CURRENT_LIST_DIR}/Zarn.h
    ${CMAKE_CURRENT_LIST_DIR}/Outcome.h ${CMAKE_CURRENT_LIST_DIR}/UploadObserver.h
    ${CMAKE_CURRENT_LIST_DIR}/OutcomeText.cpp ${CMAKE_CURRENT_LIST_DIR}/OutcomeText.h
    ${CMAKE_CURRENT_LIST_DIR}/Upload.cpp ${CMAKE_CURRENT_LIST_DIR}/Upload.h
    ${CMAKE_CURRENT_LIST_DIR}/TelnetCodec.cpp ${CMAKE_CURRENT_LIST_DIR}/TelnetCodec.h
    ${CMAKE_CURRENT_LIST_DIR}/NetworkLine.cpp ${CMAKE_CURRENT_LIST_DIR}/NetworkLine.h
    ${CMAKE_CURRENT_LIST_DIR}/LineFactory.cpp ${CMAKE_CURRENT_LIST_DIR}/LineFactory.h)
