# Uploads against fault plans drawn from a fixed seed, judged by the
# simulator's own trace and dump. ZARN_PROPERTY_SEED, ZARN_PROPERTY_DRAWS and
# ZARN_PROPERTY_DRAW choose other draws (scripts/property sets them).
zarn_add_test(test_property test_property.cpp)
