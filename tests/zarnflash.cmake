# zarnflash and the image packer. The CLI tests run the built program in a
# process; the upload tests need the zarnsim device at the other end.
zarn_add_test(test_pack test_pack.cpp)

zarn_add_test(test_zarnflash_cli test_zarnflash_cli.cpp test_zarnflash_run.h
    ${PROJECT_SOURCE_DIR}/Src/zarnflash/Ports.cpp ${PROJECT_SOURCE_DIR}/Src/zarnflash/ImageGuard.cpp
    ${PROJECT_SOURCE_DIR}/Src/zarnflash/Cli.cpp)
target_compile_definitions(test_zarnflash_cli PRIVATE ZARNFLASH_PATH="$<TARGET_FILE:zarnflash>")
add_dependencies(test_zarnflash_cli zarnflash)

zarn_add_test(test_zarnflash_upload test_zarnflash_upload.cpp test_zarnflash_run.h)
target_compile_definitions(test_zarnflash_upload PRIVATE ZARNFLASH_PATH="$<TARGET_FILE:zarnflash>")
add_dependencies(test_zarnflash_upload zarnflash)

# zarnflash station: devices plugged into a watched folder through zarnsim's
# --link, one CTest test per case so that they run side by side.
zarn_add_test(test_zarnflash_station test_zarnflash_station.cpp test_zarnflash_run.h
    CASES eachDeviceOncePerPlug failingDeviceBesideGood portOpenedOnceFree sixteenAtOnce stopSignals
          recordOnFullDisk imageChangedRefused refusedBeforeWatching
          boardOnTerminal fewDescriptors noDescriptorsForOne oneDeviceTwoNames
          relativePattern slotNameInLog averageOverOpened
          nameNotUtf8)
target_compile_definitions(test_zarnflash_station PRIVATE ZARNFLASH_PATH="$<TARGET_FILE:zarnflash>")
add_dependencies(test_zarnflash_station zarnflash)

# The local serial line zarnflash and the window open: the settings the
# terminal holds afterwards, the open's reasons and its lock files.
zarn_add_test(test_serial_line test_serial_line.cpp)
