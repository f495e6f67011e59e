zarn_add_test(test_checksums_image test_checksums_image.cpp)
zarn_add_test(test_parser test_parser.cpp)
zarn_add_test(test_link test_link.cpp)
