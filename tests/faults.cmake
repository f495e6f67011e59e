# The fault matrix: zarnsim faults x upload stages, end to end. One CTest test
# per fault (a test function of test_faults), so they run in parallel; the
# silence row costs five one-second attempts per stage.
if(TARGET zarnsim)
  qt_add_executable(test_faults test_faults.cpp)
  set_target_properties(test_faults PROPERTIES MACOSX_BUNDLE OFF)
  target_link_libraries(test_faults PRIVATE zarn_test_support Qt6::Test)
  foreach(fault silence lateReply droppedReply errorCode flippedBit duplicateReply noise textBurst hangUp)
    add_test(NAME test_faults_${fault} COMMAND test_faults ${fault})
    set_tests_properties(test_faults_${fault} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
  endforeach()
endif()
