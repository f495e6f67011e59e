# The simulated device itself: its verify, its dump, its pacing, its faults,
# and a full upload through TZarn against it.
zarn_add_test(test_zarnsim test_zarnsim.cpp)
zarn_add_test(test_zarnsim_faults test_zarnsim_faults.cpp)
