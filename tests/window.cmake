zarn_add_test(test_inifile test_inifile.cpp LIBS zarn_settings)
zarn_add_test(test_settings test_settings.cpp LIBS zarn_window)
zarn_add_test(test_window test_window.cpp LIBS zarn_window)
zarn_add_test(test_window_upload test_window_upload.cpp LIBS zarn_window)
zarn_add_test(test_window_cancel test_window_cancel.cpp LIBS zarn_window)
zarn_add_test(test_window_start test_window_start.cpp LIBS zarn_window)

# The three programs' --help and --version on a machine without a display.
add_test(NAME programs_without_display
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/no_display.sh ${PROJECT_VERSION}
                 $<TARGET_FILE:ZarnFirm> $<TARGET_FILE:zarnflash> $<TARGET_FILE:zarnsim>)
