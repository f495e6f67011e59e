zarn_add_test(test_inifile test_inifile.cpp)
zarn_add_test(test_window test_window.cpp LIBS zarn_window)
zarn_add_test(test_window_upload test_window_upload.cpp LIBS zarn_window)
zarn_add_test(test_window_cancel test_window_cancel.cpp LIBS zarn_window)
