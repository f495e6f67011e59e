#include "Gui/frmMain.h"

#include "Gui/BaudList.h"
#include "Gui/IniFile.h"
#include "Gui/PortSettings.h"
#include "Common/line/LineFactory.h"
#include "Common/link/LinkPolicy.h"
#include "Common/upload/OutcomeText.h"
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
#include "Common/base/Errors.h"
#include "Common/image/Image.h"
#include "Common/line/PortName.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaMethod>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QToolButton>

#include <algorithm>
#include <exception>
#include <utility>

namespace {

// The client area of the window: the 431 x 200 outer size less the frame and
// caption of a desktop window. The controls below are laid out for it.
constexpr int CLIENT_WIDTH = 415;
constexpr int CLIENT_HEIGHT = 161;
constexpr int SELECTOR_LEFT = 72;
constexpr int SELECTOR_RIGHT_MARGIN = 20;   // cbPort etc. end 20 px before the right edge
constexpr int BROWSE_RIGHT_OFFSET = 40;     // "..." starts 40 px before the right edge
constexpr int STATUS_BAR_HEIGHT = 19;
// The narrowest window whose rows still stand apart: the selectors keep
// this much of their width, "..." stays over the end of the firmware box
// and the status bar below Upload.
constexpr int MIN_SELECTOR_WIDTH = 120;
constexpr int MIN_CLIENT_WIDTH = SELECTOR_LEFT + MIN_SELECTOR_WIDTH + SELECTOR_RIGHT_MARGIN;
// Room left on the screen for the window manager's frame and caption,
// which are not known before the window is shown.
constexpr int FRAME_ALLOWANCE_WIDTH = 16;
constexpr int FRAME_ALLOWANCE_HEIGHT = 40;
// The device pane, under the Upload row, as wide as the window less its
// margins. Shown, it adds this much to the window's height; folded away,
// the window is as high as without it.
constexpr int PANE_LEFT = 16;
constexpr int PANE_TOP = 137;
constexpr int PANE_BOTTOM_MARGIN = 8;
constexpr int PANE_DEFAULT_HEIGHT = 160;
constexpr int PANE_MIN_HEIGHT = 60;
// The button that folds it, in the Upload row at the right end.
constexpr int UPLOAD_RIGHT = 72 + 81;
constexpr int ROW_SPACING = 8;
// The progress bar's width beside a retry: enough for "100 %".
constexpr int RETRY_BAR_WIDTH = 48;
// The last panel's (progress or result) narrowest, without a retry.
constexpr int RESULT_PANEL_MIN_WIDTH = 50;
// What the last panel has less than 30 % of the bar: the bar's margins, the
// spacing between panels and the size grip (37 px with the Fusion style).
constexpr int STATUS_BAR_OVERHEAD = 40;

// The default width: the designed 415 px, or more, so that every result an
// upload can show fits the last panel whole, with its icon, while the first two keep their
// 40 % and 30 % of the bar.
int DefaultClientWidth(const QFontMetrics &metrics)
{
    int longest = 0;
    for (int code = ERR_CANCELLED; code <= 255; ++code)
        longest = std::max(longest, metrics.horizontalAdvance(ErrorText(code)));
    // The outcome's icon stands before the result.
    longest += TStatusText::ICON_SIZE + TStatusText::ICON_SPACING;
    return std::max(CLIENT_WIDTH, (longest + STATUS_BAR_OVERHEAD) * 100 / 30 + 1);
}

QString FirmwareSection() { return QStringLiteral("Firmware"); }
QString FirmwareKey() { return QStringLiteral("Firmware"); }
// The window's own choices: "DeviceOutput" 0 when the pane is folded away,
// 1 when shown (the default, also for any other value).
QString WindowSection() { return QStringLiteral("Window"); }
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

// The controls as the window is designed; FormCreate then puts them to work.
void TfrmMain::CreateControls()
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(AppCaption());
    QFont small = font();
    small.setPointSize(8);
    setFont(small);

    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("Client"));
    setCentralWidget(client);
    client->installEventFilter(this);

    auto label = [client](const char *name, const char *caption, int left, int top) {
        auto *l = new QLabel(QString::fromLatin1(caption), client);
        l->setObjectName(QLatin1String(name));
        l->move(left, top);
        l->adjustSize();
        return l;
    };
    // The underlined letter of each caption (Alt+P, Alt+B, Alt+F) takes the
    // focus to its box; the caption shown is the same word.
    Label1 = label("Label1", "&Port", 16, 24);
    Label2 = label("Label2", "&Baudrate", 16, 48);
    Label3 = label("Label3", "&Firmware", 16, 72);

    cbPort = new TPortComboBox(client);
    cbPort->setObjectName(QStringLiteral("cbPort"));
    cbPort->setGeometry(72, 20, 323, 21);
    connect(cbPort, &TPortComboBox::PopupAboutToShow, this,
            [this] { CatchAtEdge(this, [this] { FillPortList(); }); });

    cbBaudrate = new QComboBox(client);
    cbBaudrate->setObjectName(QStringLiteral("cbBaudrate"));
    cbBaudrate->setGeometry(72, 44, 323, 21);

    cbFirmware = new QComboBox(client);
    cbFirmware->setObjectName(QStringLiteral("cbFirmware"));
    cbFirmware->setEditable(true);
    cbFirmware->setCompleter(nullptr);
    cbFirmware->setInsertPolicy(QComboBox::NoInsert);
    cbFirmware->setGeometry(72, 68, 323, 21);
    // Enter after a typed path takes that file, as choosing it with "..."
    // does (see eventFilter). The keyboard's keys reach the box, which hands
    // them to its line edit without its filters; a key sent to the line
    // edit itself (an input method's) is watched there.
    cbFirmware->installEventFilter(this);
    cbFirmware->lineEdit()->installEventFilter(this);
    Label1->setBuddy(cbPort);
    Label2->setBuddy(cbBaudrate);
    Label3->setBuddy(cbFirmware);

    btnSelectFirmware = new QPushButton(QStringLiteral("..."), client);
    btnSelectFirmware->setObjectName(QStringLiteral("btnSelectFirmware"));
    btnSelectFirmware->setGeometry(375, 70, 18, 17);
    btnSelectFirmware->raise(); // over the end of cbFirmware
    // Return and keypad Enter press the focused button, as Space does.
    btnSelectFirmware->setAutoDefault(true);
    connect(btnSelectFirmware, &QPushButton::clicked, this, &TfrmMain::btnSelectFirmwareClick);

    btnUpload = new QPushButton(QStringLiteral("Upload"), client);
    btnUpload->setObjectName(QStringLiteral("btnUpload"));
    btnUpload->setGeometry(72, 104, 81, 25);
    btnUpload->setEnabled(false);
    btnUpload->setAutoDefault(true);
    connect(btnUpload, &QPushButton::clicked, this, &TfrmMain::btnUploadClick);

    // Escape cancels a running upload, as Cancel does. It is taken only
    // while an upload runs; idle, the key is the focused control's.
    FEscape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    FEscape->setObjectName(QStringLiteral("EscapeShortcut"));
    FEscape->setEnabled(false);
    connect(FEscape, &QShortcut::activated, this, [this] {
        if (FUploadTag && btnUpload->isEnabled())
            btnUpload->click();
    });

    // The device's lines, and the button that folds them away. Neither
    // takes a Tab stop: the keyboard's walk is the selectors' and Upload's;
    // Alt+D folds, a click into the pane lets Ctrl+C copy.
    btnDevicePane = new QToolButton(client);
    btnDevicePane->setObjectName(QStringLiteral("btnDevicePane"));
    btnDevicePane->setText(QStringLiteral("&Device output"));
    btnDevicePane->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnDevicePane->setCheckable(true);
    btnDevicePane->setChecked(true);
    btnDevicePane->setArrowType(Qt::DownArrow);
    btnDevicePane->setAutoRaise(true);
    btnDevicePane->setFocusPolicy(Qt::NoFocus);
    btnDevicePane->resize(btnDevicePane->sizeHint().width(), 25);
    btnDevicePane->move(CLIENT_WIDTH - SELECTOR_RIGHT_MARGIN - btnDevicePane->width(), 104);
    connect(btnDevicePane, &QToolButton::toggled, this, [this](bool shown) {
        SetDevicePaneShown(shown);
        CatchAtEdge(this, [this] { SaveWindowSettings(); });
    });
    mmoDevice = new TDevicePane(client);
    mmoDevice->setObjectName(QStringLiteral("mmoDevice"));

    setTabOrder(cbPort, cbBaudrate);
    setTabOrder(cbBaudrate, cbFirmware);
    setTabOrder(cbFirmware, btnSelectFirmware);
    setTabOrder(btnSelectFirmware, btnUpload);

    pbUploading = new QProgressBar(this);
    pbUploading->setObjectName(QStringLiteral("pbUploading"));
    pbUploading->setFormat(QStringLiteral("%p %"));
    pbUploading->setTextVisible(true);
    pbUploading->hide();
    FProgress = new TProgressPacer(pbUploading, this);
    lblStatus = new TStatusText(QStringLiteral("OK"), this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->hide();
    // A retry in progress, beside the progress bar.
    lblRetry = new QLabel(this);
    lblRetry->setObjectName(QStringLiteral("lblRetry"));
    lblRetry->hide();

    // Three panels: device type, version, and the progress or result.
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFixedHeight(STATUS_BAR_HEIGHT);
    StatusPanel1 = new TStatusPanel(QStringLiteral("Type: 255.255"), 125);
    StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    StatusPanel2 = new TStatusPanel(QStringLiteral("Version: 255.255"), 100);
    StatusPanel2->setObjectName(QStringLiteral("StatusPanel2"));
    StatusPanel3 = new QWidget;
    StatusPanel3->setObjectName(QStringLiteral("StatusPanel3"));
    StatusPanel3->setMinimumWidth(RESULT_PANEL_MIN_WIDTH);
    auto *panel3 = new QHBoxLayout(StatusPanel3);
    panel3->setContentsMargins(0, 0, 0, 0);
    panel3->setSpacing(ROW_SPACING);
    pbUploading->setMinimumWidth(RETRY_BAR_WIDTH);
    StatusBar1->addWidget(StatusPanel1);
    StatusBar1->addWidget(StatusPanel2);
    StatusBar1->addWidget(StatusPanel3, 1);
    setStatusBar(StatusBar1);
    StatusBar1->installEventFilter(this);

    FStartFolder = QDir::currentPath();

    // The narrowest window keeps the rows apart, the fold button beside
    // Upload, and a retry readable whole beside the bar (the first two
    // panels give way to it while it shows).
    // The link is made with the default policy.
    const int attempts = TLinkPolicy().Attempts;
    const int retryWidth = lblRetry->fontMetrics().horizontalAdvance(RetryText(attempts, attempts));
    const int minimumWidth =
        std::max({MIN_CLIENT_WIDTH, UPLOAD_RIGHT + ROW_SPACING + btnDevicePane->width() + SELECTOR_RIGHT_MARGIN,
                  RETRY_BAR_WIDTH + ROW_SPACING + retryWidth + STATUS_BAR_OVERHEAD});
    setMinimumSize(minimumWidth, CLIENT_HEIGHT + PANE_MIN_HEIGHT);
    resize(DefaultClientWidth(lblStatus->fontMetrics()), CLIENT_HEIGHT + PANE_DEFAULT_HEIGHT);
    LayOutDevicePane();
    FitToScreen();
}

// The default size, as wide as the results need, is cut down to the
// screen's free area (a small screen, a large scale factor); the result is
// then cut with "..." and its tooltip holds the whole text.
void TfrmMain::FitToScreen()
{
    const QScreen *screen = this->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QSize frame = frameGeometry().size() - size();
    const int room = available.width() - std::max(frame.width(), FRAME_ALLOWANCE_WIDTH);
    const int headroom = available.height() - std::max(frame.height(), FRAME_ALLOWANCE_HEIGHT);
    const int width = std::max(minimumWidth(), std::min(this->width(), room));
    const int height = std::max(minimumHeight(), std::min(this->height(), headroom));
    if (width != this->width() || height != this->height())
        resize(width, height);
}

void TfrmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The screen the window is shown on may not be the one it was made for.
    if (!event->spontaneous() && !std::exchange(FShownOnce, true))
        FitToScreen();
}

void TfrmMain::FormCreate()
{
    StatusPanel1->clear();
    StatusPanel2->clear();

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
    FSettingsPath = QDir::toNativeSeparators(QDir::currentPath()) + QDir::separator()
                    + QStringLiteral("ZarnFirm.ini");
    LoadSettings();
}

void TfrmMain::FormResize()
{
    const int width = StatusBar1->width();
    StatusPanel1->SetPanelWidth(width * 40 / 100);
    StatusPanel2->SetPanelWidth(width * 30 / 100);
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
        if (watched == StatusBar1) {
            FormResize();
        } else if (watched == centralWidget()) {
            // The selectors stretch with the window; "..." keeps to the right end of cbFirmware.
            const int width = centralWidget()->width();
            const int selectorWidth = std::max(0, width - SELECTOR_LEFT - SELECTOR_RIGHT_MARGIN);
            for (QComboBox *box : {static_cast<QComboBox *>(cbPort), cbBaudrate, cbFirmware})
                box->resize(selectorWidth, box->height());
            btnSelectFirmware->move(width - BROWSE_RIGHT_OFFSET, btnSelectFirmware->y());
            btnDevicePane->move(width - SELECTOR_RIGHT_MARGIN - btnDevicePane->width(), btnDevicePane->y());
            LayOutDevicePane();
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// The pane takes the room under the Upload row.
void TfrmMain::LayOutDevicePane()
{
    const QSize area = centralWidget()->size();
    mmoDevice->setGeometry(PANE_LEFT, PANE_TOP, std::max(0, area.width() - PANE_LEFT - SELECTOR_RIGHT_MARGIN),
                           std::max(0, area.height() - PANE_TOP - PANE_BOTTOM_MARGIN));
}

bool TfrmMain::DevicePaneShown() const
{
    return !mmoDevice->isHidden();
}

// Folded away, the window is as high as without the pane; shown again, it
// grows by the height the pane had, as far as the screen allows. A window
// maximized or full screen keeps its size.
void TfrmMain::SetDevicePaneShown(bool shown)
{
    {
        const QSignalBlocker blocker(btnDevicePane);
        btnDevicePane->setChecked(shown);
    }
    btnDevicePane->setArrowType(shown ? Qt::DownArrow : Qt::RightArrow);
    if (shown == DevicePaneShown())
        return;
    const bool keepSize = windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
    if (shown) {
        mmoDevice->show();
        setMinimumHeight(CLIENT_HEIGHT + PANE_MIN_HEIGHT);
        if (!keepSize) {
            resize(width(), CLIENT_HEIGHT + (FPaneHeight >= PANE_MIN_HEIGHT ? FPaneHeight : PANE_DEFAULT_HEIGHT));
            FitToScreen();
        }
    } else {
        FPaneHeight = height() - CLIENT_HEIGHT;
        mmoDevice->hide();
        setMinimumHeight(CLIENT_HEIGHT);
        if (!keepSize)
            resize(width(), CLIENT_HEIGHT);
    }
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
    StatusPanel1->setText(DeviceTypeText(identity));
    StatusPanel2->setText(VersionText(identity));
    btnUpload->setEnabled(true);
}

// A request repeated for want of a reply: its words beside the bar, which
// stays. The last panel is made wide enough to show them whole; the first
// two give way while they show.
void TfrmMain::Retrying(int attempt, int attempts)
{
    lblRetry->setText(RetryText(attempt, attempts));
    StatusPanel3->setMinimumWidth(RETRY_BAR_WIDTH + ROW_SPACING + lblRetry->sizeHint().width());
    lblRetry->show();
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

void TfrmMain::ShowProgress()
{
    pbUploading->show();
    lblStatus->hide();
}

void TfrmMain::ShowStatus(const QString &text)
{
    lblStatus->SetStatus(text);
    lblStatus->show();
    pbUploading->hide();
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
        ShowError(this, OutcomeText(FOutcome, TLayout::MessageBox));
    if (!FLineWarnings.isEmpty())
        ShowError(this, FOperation->Settings().Line.PortName + QStringLiteral(": ") + FLineWarnings.join(QStringLiteral(";\r\n")));
    if (FOutcome.CloseFailure.Kind != TPortFailureKind::None)
        ShowError(this, PortFailureText(FOutcome.CloseFailure));
    if (FOutcome.LogLoss.Kind != TLogFailureKind::None)
        ShowError(this, LogFailureText(FOutcome.LogLoss));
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

bool TfrmMain::PortOpen() const
{
    return FOperation->LineOpen();
}

TZarn *TfrmMain::Zarn() const
{
    return &FOperation->Link();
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
                    QStringLiteral("Идёт загрузка прошивки. Прервать её и закрыть окно?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("CloseQuestion"));
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Прервать"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Продолжить"));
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
    ini.WriteString(WindowSection(), DeviceOutputKey(), DevicePaneShown() ? QStringLiteral("1") : QStringLiteral("0"));
    ini.Save();
}

void TfrmMain::LoadSettings()
{
    if (FSettingsPath.isEmpty() || !QFileInfo::exists(FSettingsPath))
        return;
    TIniFile ini(FSettingsPath);
    ini.Load();
    SetDevicePaneShown(ini.ReadString(WindowSection(), DeviceOutputKey()).trimmed() != QLatin1String("0"));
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
