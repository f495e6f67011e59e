#pragma once
// TUploadObserver: what an upload reports while it runs, to whoever shows
// it. The link's reports (TLinkObserver) and the sequence's: stages, blocks
// and the end. Called on the thread that runs the upload; each front end
// implements the calls it needs (the window draws its bar and pane,
// zarnflash its progress line and JSON), the rest do nothing.

#include "Common/link/LinkObserver.h"
#include "Common/upload/Outcome.h"

class TUploadObserver : public TLinkObserver
{
public:
    // The sequence begins a stage (address: the block's, for Block).
    virtual void StageEntered(TStage stage, int address) { (void)stage, (void)address; }
    // A block was acknowledged: written body bytes of the body's total.
    virtual void BlockWritten(int written, int total) { (void)written, (void)total; }
    // The upload has ended.
    virtual void Finished(const TOutcome &outcome) { (void)outcome; }

    // The observer that does nothing, for an upload nobody watches.
    static TUploadObserver &Nobody()
    {
        static TUploadObserver nobody;
        return nobody;
    }
};
