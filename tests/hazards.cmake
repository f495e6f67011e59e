# Inputs that must not hang, damage a file or slip through, in the window and
# in zarnflash.
zarn_add_test(test_hazards test_hazards.cpp test_zarnflash_run.h LIBS zarn_window)
target_compile_definitions(test_hazards PRIVATE ZARNFLASH_PATH="$<TARGET_FILE:zarnflash>")
add_dependencies(test_hazards zarnflash)
