# The simulated device itself: its verify, its dump, its pacing, its faults,
# and a full upload through TZarn against it.
zarn_add_test(test_zarnsim test_zarnsim.cpp)
zarn_add_test(test_zarnsim_faults test_zarnsim_faults.cpp)

# A stand-in for a test killed while its simulator runs.
qt_add_executable(sim_orphan_helper sim_orphan_helper.cpp)
set_target_properties(sim_orphan_helper PROPERTIES MACOSX_BUNDLE OFF)
target_link_libraries(sim_orphan_helper PRIVATE zarn_test_support)
target_compile_definitions(test_zarnsim PRIVATE SIM_ORPHAN_HELPER="$<TARGET_FILE:sim_orphan_helper>")
add_dependencies(test_zarnsim sim_orphan_helper)
