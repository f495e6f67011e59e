# The fault matrix: zarnsim faults x upload stages, end to end. One CTest test
# per fault (a test function of test_faults), so they run in parallel; the
# silence row costs five one-second attempts per stage.
zarn_add_test(test_faults test_faults.cpp
    CASES silence lateReply droppedReply errorCode flippedBit duplicateReply noise textBurst hangUp)
