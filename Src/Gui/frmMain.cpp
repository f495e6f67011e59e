#include "Gui/frmMain.h"

#include "Gui/BaudList.h"
#include "Gui/IniFile.h"
#include "Gui/PortSettings.h"
#include "Common/line/LineFactory.h"
#include "Common/upload/OutcomeText.h"
#include "Common/upload/Hints.h"
#include "Common/wire/ResultText.h"
#include "Common/wire/ZarnProtocol.h"
#include "Common/upload/UploadOperation.h"
#include "Common/link/DeviceLog.h"
#include "Gui/DevicePane.h"
#include "Gui/ErrorDisplay.h"
#include "Gui/PortComboBox.h"
#include "Gui/ProgressPacer.h"
#include "Gui/StatusPanel.h"
#include "Gui/UploadChoices.h"
#include "Gui/WindowLanguage.h"
#include "Gui/frmMainLayout.h"
#include "Common/base/Errors.h"
#include "Common/image/Image.h"
#include "Common/line/PortName.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QShortcut>
#include <QStatusBar>

#include <exception>
#include <utility>

using namespace WindowLayout;

namespace {

QString FirmwareSection() { return QStringLiteral("Firmware"); }
QString FirmwareKey() { return QStringLiteral("Firmware"); }
// The window's own choices, in its section: "DeviceOutput" 0 when the pane
// is folded away, 1 when shown (the default, also for any other value).
QString DeviceOutputKey() { return QStringLiteral("DeviceOutput"); }

// Clean-up that runs when the scope ends, on both paths, like a finally
// block. Leaving through an exception, that exception is the one reported
// and a failure of the clean-up itself is dropped; leaving normally, a
// failure of the clean-up propagates.
template <typename F>
class TFinally
{
public:
    explicit TFinally(F cleanup) : FCleanup(std::move(cleanup)) {}
    TFinally(const TFinally &) = delete;
    TFinally &operator=(const TFinally &) = delete;
    ~TFinally() noexcept(false)
    {
        if (std::uncaught_exceptions() > FUncaught) {
            try {
                FCleanup();
            } catch (...) {
            }
        } else {
            FCleanup();
        }
    }

private:
    F FCleanup;
    const int FUncaught = std::uncaught_exceptions();
};

} // namespace

TfrmMain::TfrmMain(const QStringList &extraPorts, QWidget *parent)
    : QMainWindow(parent), FExtraPorts(extraPorts)
{
    CreateControls();
    CatchAtEdge(this, [this] { FormCreate(); });
}

// The operation goes first: what its link still writes to the log as it
// ends reaches its observer, the window, while the pane is there.
TfrmMain::~TfrmMain()
{
    FOperation.reset();
}

void TfrmMain::FormCreate()
{
    StatusPanel1->SetText(QString());
    StatusPanel2->SetText(QString());

    auto *panel3 = StatusPanel3->layout();
    panel3->addWidget(pbUploading);
    panel3->addWidget(lblRetry);
    panel3->addWidget(lblStatus);
    pbUploading->hide();
    lblRetry->hide();
    lblStatus->hide();

    FUploadSettings.LogFileName = DEVICE_LOG_NAME;
    FOperation = std::make_unique<TUploadOperation>(FUploadSettings, static_cast<TUploadObserver *>(this));

    FillLists();
    FSettingsPath = WindowSettingsPath();
    LoadSettings();
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && (watched == cbFirmware || watched == cbFirmware->lineEdit())) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Taken here: the combo box would hand the key back to its line
            // edit, and the file would be loaded twice.
            OpenFirmware(cbFirmware->currentText());
            return true;
        }
    }
    if (event->type() == QEvent::Resize) {
        if (watched == StatusBar1)
            FormResize();
        else if (watched == centralWidget())
            LayOutRows();
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::FillLists()
{
    FillPortList();
    FillBaudList(cbBaudrate);
    if (cbPort->count() > 0)
        FUploadSettings.Line.PortName = cbPort->itemText(0);
    cbPort->setCurrentIndex(-1);
}

// The list is the port list's own (see TPortComboBox); the extra ports are
// the window's.
void TfrmMain::FillPortList()
{
    cbPort->SetExtraPorts(FExtraPorts);
    cbPort->Refresh();
}

void TfrmMain::btnSelectFirmwareClick()
{
    CatchAtEdge(this, [this] {
        if (FUploadTag)
            return;
        // Made at its first use: a file dialog watches its folder (the
        // working one, where the log and the settings file are written) and
        // reads it again in a thread of its own at every change.
        if (!dlgSelectFirmware) {
            dlgSelectFirmware = new QFileDialog(this);
            dlgSelectFirmware->setObjectName(QStringLiteral("dlgSelectFirmware"));
            dlgSelectFirmware->setNameFilter(QStringLiteral("*.bin"));
            dlgSelectFirmware->setDirectory(FStartFolder);
            dlgSelectFirmware->setFileMode(QFileDialog::ExistingFile);
            dlgSelectFirmware->setAcceptMode(QFileDialog::AcceptOpen);
            dlgSelectFirmware->setOption(QFileDialog::DontUseNativeDialog);
            dlgSelectFirmware->setSizeGripEnabled(true);
        }
        if (dlgSelectFirmware->exec() != QDialog::Accepted)
            return;
        const QStringList files = dlgSelectFirmware->selectedFiles();
        if (!files.isEmpty())
            TakeFirmware(files.first());
    });
}

void TfrmMain::OpenFirmware(const QString &fileName)
{
    CatchAtEdge(this, [this, &fileName] {
        if (!FUploadTag)
            TakeFirmware(fileName);
    });
}

void TfrmMain::TakeFirmware(const QString &fileName)
{
    cbFirmware->setEditText(QDir::toNativeSeparators(fileName));
    LoadFirmware();
}

void TfrmMain::LoadFirmware()
{
    btnUpload->setEnabled(false);
    try {
        FImage = LoadImageFile(cbFirmware->currentText());
    } catch (...) {
        FImage.clear();
        throw;
    }
    const TImageIdentity identity = ImageIdentity(FImage);
    StatusPanel1->SetText(DeviceTypeText(identity));
    StatusPanel2->SetText(VersionText(identity));
    btnUpload->setEnabled(true);
}

void TfrmMain::ShowProgress()
{
    pbUploading->show();
    lblStatus->hide();
    FormResize();
}

void TfrmMain::ShowStatus(const QString &text)
{
    lblStatus->SetStatus(text);
    lblStatus->show();
    pbUploading->hide();
    FormResize();
}

void TfrmMain::btnUploadClick()
{
    CatchAtEdge(this, [this] { StartUpload(); });
    // A close asked for during the upload waited for its end.
    if (FClosePending && !FUploadTag) {
        FClosePending = false;
        close();
    }
}

void TfrmMain::StartUpload()
{
    // The click on "Cancel" runs inside a wait of the sequence in progress.
    if (FUploadTag) {
        CancelUpload();
        return;
    }
    if (FStopping)
        return;
    LoadFirmware();
    FUploadTag = true;
    FErrorCode = ERR_UNKNOWN;
    FOutcome = TOutcome();
    FLineWarnings.clear();
    {
        // Whatever happens, the window is restored before anything is
        // shown; a check that stops the upload before the port is opened
        // is thrown, and shown at the handler's edge.
        const TFinally finish([this] { FinishUpload(); });
        RunUpload();
    }
    ReportOutcome();
}

void TfrmMain::RunUpload()
{
    SetSelectorsEnabled(false);
    FProgress->Start(int(FImage.size()));
    ShowProgress();
    btnUpload->setText(QStringLiteral("Cancel"));
    // The selectors are locked: the keyboard stays with Cancel.
    btnUpload->setFocus();
    FEscape->setEnabled(true);

    // From here a Cancel counts, also one that comes while the port opens.
    FOperation->ClearCancel();
    RequireChoices(cbPort->currentIndex() >= 0, cbBaudrate->currentIndex() >= 0);
    FUploadSettings.Line.PortName = cbPort->currentText();
    FUploadSettings.Line.BaudRate = SelectedBaudRate(cbBaudrate);
    SaveSettings();
    FOperation->SetSettings(FUploadSettings);
    // A log that cannot be written is said to be so before the device is
    // spoken to, not as a failure of the loader's first stage; nor may it
    // be the firmware file itself under another name.
    FOperation->CheckLog(cbFirmware->currentText());

    // The image cannot change while the sequence runs (every way to load
    // another is locked), and this copy keeps it so regardless. The close
    // at its end waits a few character times for a quiet line, so that
    // what the device still sends reaches the log; a Cancel during that
    // wait ends it, and changes the result no more.
    const QByteArray image = FImage;
    FOutcome = FOperation->Run(image);
    FErrorCode = FOutcome.Code;
}

// The failure of the upload, then what went wrong beside it: what the line
// warned of (a server that set its port otherwise than asked, which may be
// the failure's cause), the port's close, the log (the upload went on when
// it failed). A line that duplicates replies is told in the log alone: the
// window's texts are the system's own.
void TfrmMain::ReportOutcome()
{
    if (FOutcome.Failed())
        ShowError(this, OutcomeText(FOutcome, TLayout::MessageBox), OutcomeHint(FOutcome, FUploadSettings.Line));
    if (!FLineWarnings.isEmpty())
        ShowError(this, FOperation->Settings().Line.PortName + QStringLiteral(": ") + FLineWarnings.join(QStringLiteral(";\r\n")));
    if (FOutcome.CloseFailure.Kind != TPortFailureKind::None)
        ShowError(this, PortFailureText(FOutcome.CloseFailure));
    if (FOutcome.LogLoss.Kind != TLogFailureKind::None)
        ShowError(this, LogFailureText(FOutcome.LogLoss));
}

bool TfrmMain::PortOpen() const
{
    return FOperation->LineOpen();
}

// Ends the wait in progress at once; the sequence then unwinds without
// sending more. No new start until it has ended.
void TfrmMain::CancelUpload()
{
    FErrorCode = ERR_CANCELLED;
    btnUpload->setEnabled(false);
    FOperation->Cancel();
}

void TfrmMain::FinishUpload()
{
    btnUpload->setText(QStringLiteral("Upload"));
    FUploadTag = false;
    FEscape->setEnabled(false);
    HideRetry();
    FProgress->Finish();
    SetSelectorsEnabled(true);
    btnUpload->setEnabled(!FImage.isEmpty());
    // The cancel disabled the button and the focus went with it: it comes
    // back, so Return uploads again.
    if (btnUpload->isEnabled())
        btnUpload->setFocus();
    ShowStatus(ErrorText(FErrorCode));
    lblStatus->SetOutcome(FErrorCode == ERR_SUCCESS     ? TStatusText::TOutcome::Success
                          : FErrorCode == ERR_CANCELLED ? TStatusText::TOutcome::Cancelled
                                                        : TStatusText::TOutcome::Failure);
    FormResize(); // room for the outcome's icon
}

void TfrmMain::SetSelectorsEnabled(bool enabled)
{
    cbPort->setEnabled(enabled);
    cbBaudrate->setEnabled(enabled);
    cbFirmware->setEnabled(enabled);
    btnSelectFirmware->setEnabled(enabled);
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    if (FUploadTag) {
        event->ignore();
        // A device left half-written is the user's choice: the close asks
        // first. A stop from outside and a close already confirmed do not.
        if (!FStopping && !FClosePending && !ConfirmCloseDuringUpload())
            return;
        if (FUploadTag) {
            FClosePending = true;
            CancelUpload();
        }
        return;
    }
    QMainWindow::closeEvent(event);
}

// The upload waits while the question is open; a stop from outside closes
// the question and then ends the upload itself.
bool TfrmMain::ConfirmCloseDuringUpload()
{
    QMessageBox box(QMessageBox::Question, AppCaption(),
                    tr("Идёт загрузка прошивки. Прервать её и закрыть окно?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("CloseQuestion"));
    QAbstractButton *abort = box.button(QMessageBox::Yes);
    QAbstractButton *goOn = box.button(QMessageBox::No);
    abort->setText(tr("Прервать"));
    goOn->setText(tr("Продолжить"));
    // Where the buttons carry icons, Yes's is a green tick and No's a red
    // sign: here Yes breaks an upload off and No keeps it safe, so the
    // colours go the other way round.
    const QIcon yesIcon = abort->icon();
    abort->setIcon(goOn->icon());
    goOn->setIcon(yesIcon);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    FCloseQuestion = &box;
    const int answer = box.exec();
    FCloseQuestion = nullptr;
    // A stop that closed the question is that close's answer: the window
    // cannot close a second time while it is closing.
    return answer == QMessageBox::Yes || FStopping;
}

void TfrmMain::Stop()
{
    // A second signal asks for nothing new: it does not cut short the
    // close's wait for the device's last text.
    if (std::exchange(FStopping, true))
        return;
    if (FCloseQuestion)
        FCloseQuestion->reject();
    // A file dialog or a message box open now does not hold the program:
    // the window's close ends the application, and with it their exec().
    close();
}

// The last one: as with any option given twice, the later one counts.
void TfrmMain::SelectGivenPort(const QStringList &given)
{
    for (auto name = given.crbegin(); name != given.crend(); ++name) {
        const int index = cbPort->findText(PortLocation(*name), Qt::MatchFixedString);
        if (index >= 0) {
            cbPort->setCurrentIndex(index);
            return;
        }
    }
}

void TfrmMain::SaveSettings()
{
    if (FSettingsPath.isEmpty())
        return;
    TIniFile ini(FSettingsPath);
    ini.Load();
    StorePortSettings(ini, FUploadSettings.Line);
    ini.WriteString(FirmwareSection(), FirmwareKey(), cbFirmware->currentText());
    ini.Save();
}

// The pane's fold is remembered as soon as it changes, in the file's
// section of the window alone.
void TfrmMain::SaveWindowSettings()
{
    if (FSettingsPath.isEmpty())
        return;
    TIniFile ini(FSettingsPath);
    ini.Load();
    ini.WriteString(WindowSettingsSection(), DeviceOutputKey(), DevicePaneShown() ? QStringLiteral("1") : QStringLiteral("0"));
    ini.Save();
}

void TfrmMain::LoadSettings()
{
    if (FSettingsPath.isEmpty() || !QFileInfo::exists(FSettingsPath))
        return;
    TIniFile ini(FSettingsPath);
    ini.Load();
    SetDevicePaneShown(ini.ReadString(WindowSettingsSection(), DeviceOutputKey()).trimmed() != QLatin1String("0"));
    LoadPortSettings(ini, FUploadSettings.Line);

    const QString firmware = ini.ReadString(FirmwareSection(), FirmwareKey());
    cbFirmware->setEditText(firmware);
    if (!firmware.isEmpty()) {
        try {
            LoadFirmware();
        } catch (...) {
            // A remembered file that is gone or bad is dropped without a word.
            cbFirmware->setEditText(QString());
        }
    }
    // The system lists no network port: the remembered one joins the list.
    const QString port = PortLocation(FUploadSettings.Line.PortName);
    if (IsNetworkPortName(port) && cbPort->findText(port, Qt::MatchFixedString) < 0) {
        FExtraPorts.append(port);
        FillPortList();
    }
    cbPort->setCurrentIndex(cbPort->findText(port, Qt::MatchFixedString));
    SelectBaudRate(cbBaudrate, FUploadSettings.Line.BaudRate);
}
