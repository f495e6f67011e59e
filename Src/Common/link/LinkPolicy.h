#pragma once
// TLinkPolicy: how patient the link (TZarn) is with the device and the line:
// how often a request is sent, how long each send waits for its reply, and
// how long the line must have been quiet before it is closed or before the
// verify. The defaults are the system's own; the link reads these figures
// from its policy alone, and so does whoever words or measures them. Why
// they are what they are: docs/performance.md.

struct TLinkPolicy
{
    // Sends of one request before it counts as unanswered.
    int Attempts = 5;
    // How long each send waits for its reply, from the send.
    int ReplyTimeoutMs = 1000;
    // Before closing, the line must have been quiet this many character
    // times, and at least CloseQuietMinMs; the wait ends after
    // CloseQuietLimitMs whatever comes.
    int CloseQuietChars = 8;
    int CloseQuietMinMs = 15;
    int CloseQuietLimitMs = 250;
    // What Settle allows the device beyond the line time for a reply to a
    // request still being worked on.
    int SettleMarginMs = 40;
    // The longest Settle waits for a device that keeps answering.
    int SettleLimitMs = 30000;
    // Where a request has had no reply, or copies hide how many are still
    // to come, Settle waits until the line has been silent this long: a
    // device may answer later than the reply deadline. Twice the reply
    // timeout it is built with. A device that has been seen silent longer
    // while a reply was owed is allowed a quarter more than that.
    int LateReplyLimitMs = 2 * ReplyTimeoutMs;
    // A frame that repeats the one before it within its own line time and
    // this long is a copy the line made. Behind the answer to a command
    // sent alone (TZarn::CommandAlone) with one send, only such copies can
    // come: the line must stay quiet for a longest exchange and this long
    // before the next.
    int CopyQuietMs = 10;

    // How long a request that is never answered keeps the link: every
    // attempt's whole wait.
    int SilentRequestMs() const { return Attempts * ReplyTimeoutMs; }
};
