zarn_add_test(test_inifile test_inifile.cpp)
zarn_add_test(test_window test_window.cpp LIBS zarn_window)
