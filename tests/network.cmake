# Network lines: the Telnet codec on its own, then uploads through a real
# ser2net that each test starts in front of a zarnsim device.
zarn_add_test(test_telnet test_telnet.cpp)
# Opening lines against servers of the tests' own making (tests/support/TelnetPeer.*).
zarn_add_test(test_network_open test_network_open.cpp
  CASES openAgainstServers deviceBytesHeldWhileOpening floodsWhileOpening portSettingsAskedOfServer
        portSettingsWarnings)

zarn_add_test(test_network test_network.cpp test_zarnflash_run.h
  CASES upload remoteLineSpeed openFailures refusalNeverDropped serverKilledMidUpload stopSignalCancelsUpload
        cancelWhileOpening serverWarnings threeDevicesBehindOneServer)
target_compile_definitions(test_network PRIVATE ZARNFLASH_PATH="$<TARGET_FILE:zarnflash>")
add_dependencies(test_network zarnflash)

zarn_add_test(test_network_window test_network_window.cpp LIBS zarn_window)
