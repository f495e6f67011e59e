# Uploads against fault plans drawn from a fixed seed, judged by the
# simulator's own trace and dump. ZARN_PROPERTY_SEED, ZARN_PROPERTY_DRAWS and
# ZARN_PROPERTY_DRAW choose other draws (scripts/property sets them). The
# suite's draws run as five CTest tests of consecutive draws
# (ZARN_PROPERTY_PART), in parallel: each holds every kind of plan.
zarn_add_test(test_property test_property.cpp CASES refusalWording unprovenWording inDoubt)
set(zarn_property_parts 5)
math(EXPR zarn_property_last "${zarn_property_parts} - 1")
foreach(part RANGE ${zarn_property_last})
  add_test(NAME test_property_upload_${part} COMMAND test_property upload)
  set_tests_properties(test_property_upload_${part} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ZARN_PROPERTY_PART=${part}/${zarn_property_parts}" TIMEOUT 300)
endforeach()
