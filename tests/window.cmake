zarn_add_test(test_inifile test_inifile.cpp LIBS zarn_settings)
zarn_add_test(test_settings test_settings.cpp LIBS zarn_window)
zarn_add_test(test_window test_window.cpp LIBS zarn_window)
# A desktop screen (the offscreen default is 800 x 600), wide enough for the
# window's default size, where every result is read whole (here and in
# test_window_upload).
set_tests_properties(test_window PROPERTIES ENVIRONMENT
                     "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_SOURCE_DIR}/desktop-screen.json")
zarn_add_test(test_window_upload test_window_upload.cpp LIBS zarn_window)
set_tests_properties(test_window_upload PROPERTIES ENVIRONMENT
                     "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_SOURCE_DIR}/desktop-screen.json")
zarn_add_test(test_window_cancel test_window_cancel.cpp LIBS zarn_window)
zarn_add_test(test_window_start test_window_start.cpp LIBS zarn_window)
zarn_add_test(test_window_keys test_window_keys.cpp LIBS zarn_window)
# Sets up its own small screen at scale 2.
zarn_add_test(test_window_screen test_window_screen.cpp LIBS zarn_window)
# The ZarnFirm program itself, stopped by signals.
zarn_add_test(test_window_signals test_window_signals.cpp LIBS zarn_settings)
target_compile_definitions(test_window_signals PRIVATE ZARNFIRM_PATH="$<TARGET_FILE:ZarnFirm>")
add_dependencies(test_window_signals ZarnFirm)
# Slows the settings file's rename down inside the program, so that a signal
# can be sent in the middle of the save.
add_library(test_window_slow_rename MODULE test_window_slow_rename.cpp)
target_link_libraries(test_window_slow_rename PRIVATE ${CMAKE_DL_LIBS})
target_compile_definitions(test_window_signals PRIVATE
                           SLOW_RENAME_PATH="$<TARGET_FILE:test_window_slow_rename>")
add_dependencies(test_window_signals test_window_slow_rename)

# The three programs' --help and --version on a machine without a display.
add_test(NAME programs_without_display
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/no_display.sh ${PROJECT_VERSION}
                 $<TARGET_FILE:ZarnFirm> $<TARGET_FILE:zarnflash> $<TARGET_FILE:zarnsim>)

# The firmware image's file type that the package installs for the desktop.
zarn_add_test(test_mimetype test_mimetype.cpp)
target_compile_definitions(test_mimetype PRIVATE
                           ZARN_MIME_XML="${PROJECT_SOURCE_DIR}/packaging/ru.zarn.ZarnFirm.xml"
                           ZARN_DESKTOP_ENTRY="${PROJECT_SOURCE_DIR}/packaging/ru.zarn.ZarnFirm.desktop")
