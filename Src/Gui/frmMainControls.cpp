// TfrmMain's controls: how the window is built, step by step, and where the
// controls sit as the window changes size or folds its device pane away.

#include "Gui/frmMain.h"

#include "Gui/DevicePane.h"
#include "Gui/ErrorDisplay.h"
#include "Gui/PortComboBox.h"
#include "Gui/ProgressPacer.h"
#include "Gui/StatusPanel.h"
#include "Gui/UploadBar.h"
#include "Gui/frmMainLayout.h"
#include "Common/link/LinkPolicy.h"
#include "Common/upload/OutcomeText.h"
#include "Common/wire/ResultText.h"
#include "Common/wire/ZarnProtocol.h"

#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QToolButton>

#include <algorithm>
#include <utility>

using namespace WindowLayout;

namespace {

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

} // namespace

// The controls as the window is designed; FormCreate then puts them to work.
// The steps run in this order: it is the order the controls are made in,
// which the focus chain and the stacking follow.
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

    CreateCaptions(client);
    CreatePortRows(client);
    CreateFirmwareRow(client);
    CreateUploadButton(client);
    CreateDevicePane(client);
    CreateKeys();
    CreateStatusBar();

    FStartFolder = QDir::currentPath();
    SetInitialSize();
}

// The captions left of the selectors; the letter each underlines is its
// Alt shortcut (see CreateKeys).
void TfrmMain::CreateCaptions(QWidget *client)
{
    auto label = [client](const char *name, const char *caption, int left, int top) {
        auto *l = new QLabel(QString::fromLatin1(caption), client);
        l->setObjectName(QLatin1String(name));
        l->move(left, top);
        l->adjustSize();
        return l;
    };
    Label1 = label("Label1", "&Port", 16, 24);
    Label2 = label("Label2", "&Baudrate", 16, 48);
    Label3 = label("Label3", "&Firmware", 16, 72);
}

// The port and baud rate selectors. The port list is read again each time
// it opens.
void TfrmMain::CreatePortRows(QWidget *client)
{
    cbPort = new TPortComboBox(client);
    cbPort->setObjectName(QStringLiteral("cbPort"));
    cbPort->setGeometry(72, 20, 323, 21);
    connect(cbPort, &TPortComboBox::PopupAboutToShow, this,
            [this] { CatchAtEdge(this, [this] { FillPortList(); }); });

    cbBaudrate = new QComboBox(client);
    cbBaudrate->setObjectName(QStringLiteral("cbBaudrate"));
    cbBaudrate->setGeometry(72, 44, 323, 21);
}

// The firmware file's path, typed or chosen with "...".
void TfrmMain::CreateFirmwareRow(QWidget *client)
{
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

    btnSelectFirmware = new QPushButton(QStringLiteral("..."), client);
    btnSelectFirmware->setObjectName(QStringLiteral("btnSelectFirmware"));
    btnSelectFirmware->setGeometry(375, 70, 18, 17);
    btnSelectFirmware->raise(); // over the end of cbFirmware
    // Return and keypad Enter press the focused button, as Space does.
    btnSelectFirmware->setAutoDefault(true);
    connect(btnSelectFirmware, &QPushButton::clicked, this, &TfrmMain::btnSelectFirmwareClick);
}

// Upload, which reads Cancel while an upload runs.
void TfrmMain::CreateUploadButton(QWidget *client)
{
    btnUpload = new QPushButton(QStringLiteral("Upload"), client);
    btnUpload->setObjectName(QStringLiteral("btnUpload"));
    btnUpload->setGeometry(72, 104, 81, 25);
    btnUpload->setEnabled(false);
    btnUpload->setAutoDefault(true);
    connect(btnUpload, &QPushButton::clicked, this, &TfrmMain::btnUploadClick);
}

// The device's lines, and the button that folds them away. Neither takes a
// Tab stop: the keyboard's walk is the selectors' and Upload's; Alt+D folds,
// a click into the pane lets Ctrl+C copy.
void TfrmMain::CreateDevicePane(QWidget *client)
{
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
}

// The keyboard: Alt+P, Alt+B and Alt+F take the focus to their box, Tab
// walks the rows top down, and Escape cancels a running upload, as Cancel
// does. Escape is taken only while an upload runs; idle, the key is the
// focused control's.
void TfrmMain::CreateKeys()
{
    Label1->setBuddy(cbPort);
    Label2->setBuddy(cbBaudrate);
    Label3->setBuddy(cbFirmware);

    FEscape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    FEscape->setObjectName(QStringLiteral("EscapeShortcut"));
    FEscape->setEnabled(false);
    connect(FEscape, &QShortcut::activated, this, [this] {
        if (FUploadTag && btnUpload->isEnabled())
            btnUpload->click();
    });

    setTabOrder(cbPort, cbBaudrate);
    setTabOrder(cbBaudrate, cbFirmware);
    setTabOrder(cbFirmware, btnSelectFirmware);
    setTabOrder(btnSelectFirmware, btnUpload);
}

// Three panels: device type, version, and the progress or result. The
// progress bar, the result and a retry's words go into the last one when
// the window starts (FormCreate).
void TfrmMain::CreateStatusBar()
{
    pbUploading = new TUploadBar(this);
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
}

// The narrowest window keeps the rows apart, the fold button beside Upload,
// and a retry readable whole beside the bar (the first two panels give way
// to it while it shows). The default size is as wide as the results need,
// within the screen.
void TfrmMain::SetInitialSize()
{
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

// Type and version take 40 % and 30 % of the status bar while the last
// panel still has the room it needs: the result whole with its icon, or a
// retry's words beside the bar. Where it has not (a small screen, a large
// scale factor), the two give way first, in the same proportion, and are
// cut with "…"; the result is cut only once they are gone.
void TfrmMain::FormResize()
{
    const int width = StatusBar1->width();
    int type = width * 40 / 100;
    int version = width * 30 / 100;
    int last = StatusPanel3->minimumWidth();
    if (!lblStatus->isHidden())
        last = std::max(last, lblStatus->NeededWidth());
    const int room = std::max(0, width - STATUS_BAR_OVERHEAD - last);
    if (type + version > room) {
        type = room * 4 / 7;
        version = room - type;
    }
    StatusPanel1->SetPanelWidth(type);
    StatusPanel2->SetPanelWidth(version);
}

// The selectors stretch with the window; "..." keeps to the right end of
// cbFirmware, the fold button to the right end of the Upload row.
void TfrmMain::LayOutRows()
{
    const int width = centralWidget()->width();
    const int selectorWidth = std::max(0, width - SELECTOR_LEFT - SELECTOR_RIGHT_MARGIN);
    for (QComboBox *box : {static_cast<QComboBox *>(cbPort), cbBaudrate, cbFirmware})
        box->resize(selectorWidth, box->height());
    btnSelectFirmware->move(width - BROWSE_RIGHT_OFFSET, btnSelectFirmware->y());
    btnDevicePane->move(width - SELECTOR_RIGHT_MARGIN - btnDevicePane->width(), btnDevicePane->y());
    LayOutDevicePane();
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
