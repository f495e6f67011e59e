# The core library's sources: checksums, firmware image and packer, wire
# protocol, device link, upload sequence, errors and the wording of system
# reasons, file reading. No widget in it. The main build and the fuzz build
# both compile exactly this list.
set(zarn_core_sources
    ${CMAKE_CURRENT_LIST_DIR}/crc.cpp ${CMAKE_CURRENT_LIST_DIR}/crc.h
    ${CMAKE_CURRENT_LIST_DIR}/errors.h
    ${CMAKE_CURRENT_LIST_DIR}/image.cpp ${CMAKE_CURRENT_LIST_DIR}/image.h
    ${CMAKE_CURRENT_LIST_DIR}/pack.cpp ${CMAKE_CURRENT_LIST_DIR}/pack.h
    ${CMAKE_CURRENT_LIST_DIR}/portname.cpp ${CMAKE_CURRENT_LIST_DIR}/portname.h
    ${CMAKE_CURRENT_LIST_DIR}/readfile.cpp ${CMAKE_CURRENT_LIST_DIR}/readfile.h
    ${CMAKE_CURRENT_LIST_DIR}/reasons.cpp ${CMAKE_CURRENT_LIST_DIR}/reasons.h
    ${CMAKE_CURRENT_LIST_DIR}/ZarnProtocol.cpp ${CMAKE_CURRENT_LIST_DIR}/ZarnProtocol.h
    ${CMAKE_CURRENT_LIST_DIR}/Zarn.cpp ${CMAKE_CURRENT_LIST_DIR}/Zarn.h
    ${CMAKE_CURRENT_LIST_DIR}/Upload.cpp ${CMAKE_CURRENT_LIST_DIR}/Upload.h)
