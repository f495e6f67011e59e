#include "Common/Zarn.h"

#include "Common/Line.h"
#include "Common/ResultText.h"
#include "Common/bytes.h"
#include "Common/errors.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMetaMethod>
#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>
#include <utility>

TZarn::TZarn(QObject *owner) : QObject(owner), FDeadline(new QTimer(this))
{
    FParser.OnFrame = [this](const QByteArray &frame, bool accepted) { Q_EMIT FrameReceived(frame, accepted); };
    // A log that fails (a full disk) never stops a transaction: the device
    // is not left half-written for its text; the failure is reported when
    // the upload ends (TDeviceLog::TakeFailure).
    FParser.OnLine = [this](const QByteArray &line) { FLog.Record(line); };
    FLog.OnWritten = [this](const QByteArray &line) { Q_EMIT LineLogged(line); };
    // One reply deadline, reused by every attempt. Coarse timers may fire 5 %
    // early; the deadline is a full second.
    FDeadline->setTimerType(Qt::PreciseTimer);
    FDeadline->setSingleShot(true);
}

TZarn::~TZarn()
{
    if (FLine)
        FLine->disconnect(this);
    // Nothing the device printed is lost: bytes still on the line, a line
    // without its line feed and the scan's last few bytes become entries.
    try {
        FParser.EndWait();
        if (IsOpen())
            ProcessInput(FLine->Read(), false);
        FParser.Finish();
        FLog.Flush();
    } catch (...) {
        // A destructor cannot report; the log's own failure was already
        // reported to the user when it first happened.
    }
    if (FLine)
        FLine->Close();
}

void TZarn::Open()
{
    if (IsOpen())
        return;
    // A fresh line for every opening: the port name may now ask for another
    // kind of line.
    delete FLine;
    FLine = CreateLine(FSettings.PortName, this);
    connect(FLine, &TLine::ReadyRead, this, &TZarn::LineReadyRead);
    connect(FLine, &TLine::Failed, this, &TZarn::LineFailed);
    FLine->Open(FSettings);
}

void TZarn::Close()
{
    if (!IsOpen())
        return;
    // Keep what already arrived: it may be the device's last words.
    try {
        ProcessInput(FLine->Read(), false);
    } catch (...) {
        FLine->Close();
        throw;
    }
    FLine->Close();
}

bool TZarn::IsOpen() const
{
    return FLine && FLine->IsOpen();
}

bool TZarn::Command(std::uint8_t command, std::uint8_t expectedReply, const std::uint8_t *payload,
                    std::uint8_t payloadLength, int &errorCode)
{
    std::uint8_t replyLength = 0;
    return Request(command, expectedReply, payload, payloadLength, nullptr, replyLength, errorCode);
}

bool TZarn::Request(std::uint8_t command, std::uint8_t expectedReply, const std::uint8_t *payload,
                    std::uint8_t payloadLength, std::uint8_t *replyData, std::uint8_t &replyLength,
                    int &errorCode)
{
    errorCode = ERR_SUCCESS;
    const QScopedValueRollback<bool> inRequest(FInRequest, true);
    if (FCancelRequested.load()) {
        errorCode = ERR_CANCELLED;
        return false;
    }
    // Whatever the line already holds answers no request of this
    // transaction: frames are dropped, text is logged.
    DrainLine();

    bool result = false;
    for (int attempt = 1; attempt <= ATTEMPTS; ++attempt) {
        const QDeadlineTimer deadline(REPLY_TIMEOUT_MS, Qt::PreciseTimer);
        SendFrame(command, expectedReply, payload, payloadLength);
        Wait(deadline.remainingTime());

        if (FPendingError || LineLost()) {
            FParser.EndWait();
            RaiseFailure();
        }
        if (FParser.Reply().isEmpty() && FCancelRequested.load()) {
            FParser.EndWait();
            ScanIdle();
            errorCode = ERR_CANCELLED;
            return false;
        }
        if (FParser.Reply().isEmpty())
            ProcessInput(QByteArray(), true);
        FParser.EndWait();
        const QByteArray &reply = FParser.Reply();
        if (reply.isEmpty())
            continue;

        const std::uint8_t length = std::uint8_t(reply[1]);
        if (std::uint8_t(reply[3]) == REPLY_ERROR) {
            errorCode = length >= 2 ? std::uint8_t(reply[4]) : ERR_UNKNOWN;
        } else {
            result = true;
            replyLength = std::min<std::uint8_t>(replyLength, std::uint8_t(length - 1));
            if (replyLength > 0)
                std::copy_n(Bytes(reply, 4), replyLength, replyData);
        }
        // Bytes that came behind the reply are scanned now, not at the next
        // request, so they can never answer it.
        ScanIdle();
        break;
    }
    if (!result && errorCode == ERR_SUCCESS)
        errorCode = ERR_NO_REPLY;
    return result;
}

void TZarn::DrainLine()
{
    if (!IsOpen())
        return;
    const QByteArray data = FLine->ReadPending();
    if (!data.isEmpty())
        ProcessInput(data, false);
    RaiseFailure();
}

bool TZarn::LineLost() const
{
    return FLine && !FLine->Failure().isEmpty();
}

void TZarn::RaiseFailure()
{
    if (FPendingError)
        std::rethrow_exception(std::exchange(FPendingError, nullptr));
    if (LineLost())
        throw TPortError(FLine->Failure());
}

void TZarn::Wait(qint64 remainingMs)
{
    // Each pass sleeps until an event comes (a receive notification, a
    // click, the deadline, a cancel) and handles it; the wait ends in the
    // pass that brought the reply, the deadline, a cancel or a failure,
    // with no wake-up of its own.
    FDeadline->start(int(std::max<qint64>(0, remainingMs)));
    QEventLoop loop;
    while (FDeadline->isActive() && FParser.Reply().isEmpty() && !FCancelRequested.load() && !LineLost()
           && !FPendingError)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    FDeadline->stop();
}

void TZarn::Cancel()
{
    FCancelRequested.store(true);
    // An event for the link's thread wakes a wait in progress, which then
    // sees the request.
    QMetaObject::invokeMethod(this, [] {}, Qt::QueuedConnection);
}

void TZarn::ClearCancel()
{
    FCancelRequested.store(false);
}

QString TZarn::ErrorMessage(int code)
{
    return ResultMessage(code);
}

void TZarn::SendFrame(std::uint8_t command, std::uint8_t expectedReply, const std::uint8_t *payload,
                      std::uint8_t n)
{
    if (n > MAX_PAYLOAD)
        throw TZarnError(QStringLiteral("Assertion failure"));
    std::uint8_t frame[MAX_FRAME_SIZE];
    const std::size_t size = BuildFrame(HOST_START, command, payload, n, frame);
    FParser.Expect(expectedReply);
    WriteFrame(frame, std::uint8_t(size));
    static const QMetaMethod frameSent = QMetaMethod::fromSignal(&TZarn::FrameSent);
    if (isSignalConnected(frameSent))
        Q_EMIT FrameSent(QByteArray(reinterpret_cast<const char *>(frame), int(size)));
}

void TZarn::WriteFrame(const std::uint8_t *bytes, std::uint8_t count)
{
    if (!FLine)
        throw TPortError(QStringLiteral("Порт %1 не открыт").arg(FSettings.PortName));
    FLine->Write(bytes, count);
}

void TZarn::LineReadyRead()
{
    try {
        ProcessInput(FLine->Read(), false);
    } catch (const std::exception &e) {
        // No exception may leave a receive notification: a waiting
        // transaction raises it, otherwise it is reported as it stands.
        if (FInRequest) {
            FPendingError = std::current_exception();
        } else {
            const auto *zarnError = dynamic_cast<const TZarnError *>(&e);
            Q_EMIT BackgroundError(zarnError ? zarnError->Message() : QString::fromLocal8Bit(e.what()));
        }
    }
}

void TZarn::LineFailed()
{
    // The line is closed already; what came before the loss is still read.
    try {
        ProcessInput(FLine->Read(), false);
    } catch (...) {
        if (!FPendingError)
            FPendingError = std::current_exception();
    }
}
