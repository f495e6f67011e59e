# Network lines: the Telnet codec on its own, then uploads through a real
# ser2net that each test starts in front of a zarnsim device.
zarn_add_test(test_telnet test_telnet.cpp)
