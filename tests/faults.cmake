# The fault matrix: zarnsim faults x upload stages, end to end. One CTest test
# per fault (a test function of test_faults), so they run in parallel; the
# silence row costs five one-second attempts per stage. The late, dropped and
# duplicated replies run again on paced lines, at 9600 and 115200 baud, and
# the duplicated ones on a line that hands frames over whole. untiedReplies
# holds replies that a count cannot tie to their requests, on images of up
# to 1100 blocks.
zarn_add_test(test_faults test_faults.cpp
    CASES silence lateReply droppedReply errorCode flippedBit duplicateReply noise textBurst hangUp
          lateReply9600 lateReply115200 droppedReply9600 droppedReply115200
          duplicateReply9600 duplicateReply115200 duplicateReplyWhole9600
          refusalNamedWhereItHappened refusalNeverDropped untiedReplies textAfterTheLastReply)
