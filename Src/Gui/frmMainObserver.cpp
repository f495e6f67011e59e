// The window as the upload's observer: the bar, the retry words beside it,
// the device pane, the line's warnings kept for the end, and the frames
// sent for whoever watches them.

#include "Gui/frmMain.h"

#include "Gui/DevicePane.h"
#include "Gui/ErrorDisplay.h"
#include "Gui/ProgressPacer.h"
#include "Gui/frmMainLayout.h"
#include "Common/image/Image.h"
#include "Common/upload/OutcomeText.h"

#include <QLabel>
#include <QMetaMethod>
#include <QStatusBar>

using namespace WindowLayout;

// A request repeated for want of a reply: its words beside the bar, which
// stays. The last panel is made wide enough to show them whole; the first
// two give way while they show (FormResize).
void TfrmMain::Retrying(int attempt, int attempts)
{
    FProgress->CatchUp();
    lblRetry->setText(RetryText(attempt, attempts));
    StatusPanel3->setMinimumWidth(RETRY_BAR_WIDTH + ROW_SPACING + lblRetry->sizeHint().width());
    lblRetry->show();
    FormResize();
}

void TfrmMain::RetryAnswered()
{
    HideRetry();
}

void TfrmMain::HideRetry()
{
    if (lblRetry->isHidden())
        return;
    lblRetry->hide();
    lblRetry->clear();
    StatusPanel3->setMinimumWidth(RESULT_PANEL_MIN_WIDTH);
    FormResize();
}

// The pane shows each line as its entry went to the log.
void TfrmMain::DeviceLine(const QByteArray &, const QByteArray &entry)
{
    mmoDevice->AddEntry(entry);
}

void TfrmMain::LineWarning(const QString &text)
{
    FLineWarnings << text;
}

// The bar runs over the whole file, header included, to the image offset
// reached.
void TfrmMain::BlockWritten(int written, int)
{
    FProgress->Reach(IMAGE_HEADER_SIZE + written);
}

// Errors of idle receive notifications (the log cannot be written, ...).
void TfrmMain::BackgroundError(const QString &message)
{
    ShowError(this, message);
}

// Each frame: a signal's cost only while someone watches.
void TfrmMain::RequestWritten(QByteArrayView frame)
{
    static const QMetaMethod frameSent = QMetaMethod::fromSignal(&TfrmMain::FrameSent);
    if (isSignalConnected(frameSent))
        Q_EMIT FrameSent(frame.toByteArray());
}
