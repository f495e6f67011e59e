#include "Common/upload/Probe.h"

#include "Common/base/Errors.h"
#include "Common/link/Zarn.h"

TProbeResult ProbeLoader(const TLineSettings &line, int deadlineMs)
{
    TZarn zarn;
    zarn.SetLineSettings(line);
    TLinkPolicy policy;
    policy.Attempts = 1;
    policy.ReplyTimeoutMs = deadlineMs;
    // The banner's tail is all that can follow the reply.
    policy.CloseQuietLimitMs = 50;
    zarn.SetPolicy(policy);
    zarn.SetWaitMode(TWaitMode::Line);
    TProbeResult result;
    try {
        zarn.Open();
    } catch (const TZarnError &e) {
        result.Answer = TProbeAnswer::NoPort;
        result.Message = e.Message();
        return result;
    }
    int code = ERR_SUCCESS;
    try {
        zarn.Command(CMD_ENTER_LOADER, REPLY_OK, nullptr, 0, code);
        zarn.Close();
    } catch (const TZarnError &e) {
        result.Message = e.Message();
    }
    // A refusal is an answer all the same: a loader spoke.
    result.Answer = code == ERR_NO_REPLY || code == ERR_CANCELLED || !result.Message.isEmpty()
                        ? TProbeAnswer::Silent
                        : TProbeAnswer::Answered;
    return result;
}
