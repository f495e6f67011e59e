/*
 * Keeps one set of settings and one observer in step with a link it owns, then forwards log
 * checks, runs and cancels to that link. The constructor goes through the same setters as a later
 * change, and Run hands link, image and observer to UploadDevice.
 */
#include "Common/upload/UploadOperation.h"

#include "Common/link/Zarn.h"
#include "Common/upload/Upload.h"

TUploadOperation::TUploadOperation(const TUploadSettings &settings, TUploadObserver *observer)
    : FZarn(std::make_unique<TZarn>())
{
    SetSettings(settings);
    SetObserver(observer);
}

// Defined here because unique_ptr needs TZarn complete to delete it.
TUploadOperation::~TUploadOperation() = default;

void TUploadOperation::SetSettings(const TUploadSettings &settings)
{
    FSettings = settings;
    FZarn->SetLineSettings(settings.Line);
    FZarn->SetPolicy(settings.Policy);
    FZarn->SetWaitMode(settings.WaitMode);
    FZarn->Log().SetFileName(settings.LogFileName);
    FZarn->Log().SetStream(settings.LogStream);
    FZarn->Log().SetPrefix(settings.LogPrefix);
}

void TUploadOperation::SetObserver(TUploadObserver *observer)
{
    // Null becomes the do-nothing observer, so Run can dereference FObserver without a test.
    FObserver = observer ? observer : &TUploadObserver::Nobody();
    FZarn->SetObserver(FObserver);
}

void TUploadOperation::CheckLog(const QString &image) const
{
    FZarn->Log().CheckOpen(image);
}

TOutcome TUploadOperation::Run(const QByteArray &image)
{
    return UploadDevice(*FZarn, image, *FObserver);
}

bool TUploadOperation::LineOpen() const
{
    return FZarn->IsOpen();
}

void TUploadOperation::Cancel()
{
    FZarn->Cancel();
}

void TUploadOperation::CancelFromSignal()
{
    FZarn->CancelFromSignal();
}

void TUploadOperation::ClearCancel()
{
    FZarn->ClearCancel();
}

bool TUploadOperation::CancelRequested() const
{
    return FZarn->CancelRequested();
}
