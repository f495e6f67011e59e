#pragma once
// The main window: port, baud rate and firmware selectors, the Upload/Cancel
// button and the status bar with the image's device type and version and
// either the upload's progress or its result. The window keeps the port's
// settings and the image, and runs each upload as an operation on the
// device (TUploadOperation); the settings file keeps its choices between
// runs.

#include "Common/upload/Outcome.h"
#include "Common/upload/UploadObserver.h"
#include "Common/upload/UploadOperation.h"

#include <QByteArray>
#include <QMainWindow>
#include <QStringList>

#include <memory>

class QComboBox;
class QFileDialog;
class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QShortcut;
class QStatusBar;
class QToolButton;
class TDevicePane;
class TPortComboBox;
class TProgressPacer;
class TStatusPanel;
class TStatusText;

class TfrmMain : public QMainWindow, private TUploadObserver
{
    Q_OBJECT

public:
    // extraPorts join the port list although the system does not enumerate
    // them (pseudo-terminals, network serial bridges).
    explicit TfrmMain(const QStringList &extraPorts = QStringList(), QWidget *parent = nullptr);
    ~TfrmMain() override;

    // Validates the file named in cbFirmware and takes it as the image.
    // Throws the rejection; the image is then empty and Upload disabled.
    void LoadFirmware();
    // Takes fileName as if it had been chosen with "...": a rejection is
    // shown in the same message box.
    void OpenFirmware(const QString &fileName);
    void ShowProgress();
    void ShowStatus(const QString &text);
    void SaveSettings();
    void LoadSettings();
    // The ports given to the program (--port): the last of them that the
    // list holds is selected, over the one the settings file remembers.
    void SelectGivenPort(const QStringList &given);
    // A stop asked for from outside (SIGTERM, say): as closing the window,
    // which cancels an upload in progress and closes once it has ended, but
    // without asking (a question open is closed); no upload starts any
    // more. Later calls change nothing.
    void Stop();

    // What the next upload runs with: the port's settings as the settings
    // file keeps them, the device log. The port and the rate chosen in the
    // lists join them as the upload starts.
    TUploadSettings &UploadSettings() { return FUploadSettings; }
    const TUploadSettings &UploadSettings() const { return FUploadSettings; }
    // The port is open: only while an upload runs.
    bool PortOpen() const;
    const QByteArray &Image() const { return FImage; }
    int ErrorCode() const { return FErrorCode; }
    // What the last upload came to, and what its line warned of.
    const TOutcome &Outcome() const { return FOutcome; }
    const QStringList &LineWarnings() const { return FLineWarnings; }
    bool UploadRunning() const { return FUploadTag; }
    // The device pane is shown (not folded away).
    bool DevicePaneShown() const;
    void SetDevicePaneShown(bool shown);
    const QString &SettingsPath() const { return FSettingsPath; }

public Q_SLOTS:
    void btnSelectFirmwareClick();
    void btnUploadClick();

Q_SIGNALS:
    // Every request frame an upload writes, for whoever watches the line.
    void FrameSent(const QByteArray &frame);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The controls and their places (frmMainControls.cpp): CreateControls
    // runs the steps below it in their order.
    void CreateControls();
    void CreateCaptions(QWidget *client);
    void CreatePortRows(QWidget *client);
    void CreateFirmwareRow(QWidget *client);
    void CreateUploadButton(QWidget *client);
    void CreateDevicePane(QWidget *client);
    void CreateKeys();
    void CreateStatusBar();
    void SetInitialSize();
    void FitToScreen();
    void FormResize();
    void LayOutRows();
    void LayOutDevicePane();

    void FormCreate();
    bool ConfirmCloseDuringUpload();
    void FillLists();
    void FillPortList();
    void TakeFirmware(const QString &fileName);
    void StartUpload();
    void RunUpload();
    void ReportOutcome();
    void SaveWindowSettings();
    // What the upload reports while it runs.
    void BlockWritten(int written, int total) override;
    void Retrying(int attempt, int attempts) override;
    void RetryAnswered() override;
    void DeviceLine(const QByteArray &text, const QByteArray &entry) override;
    void LineWarning(const QString &text) override;
    void RequestWritten(QByteArrayView frame) override;
    void BackgroundError(const QString &message) override;
    void HideRetry();
    void CancelUpload();
    void FinishUpload();
    void SetSelectorsEnabled(bool enabled);

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    TPortComboBox *cbPort = nullptr;
    QComboBox *cbBaudrate = nullptr;
    QComboBox *cbFirmware = nullptr;
    QPushButton *btnSelectFirmware = nullptr;
    QPushButton *btnUpload = nullptr;
    QProgressBar *pbUploading = nullptr;
    TProgressPacer *FProgress = nullptr;   // what pbUploading draws, and when
    TStatusText *lblStatus = nullptr;
    QLabel *lblRetry = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    TStatusPanel *StatusPanel1 = nullptr;
    TStatusPanel *StatusPanel2 = nullptr;
    QWidget *StatusPanel3 = nullptr;
    QToolButton *btnDevicePane = nullptr;
    TDevicePane *mmoDevice = nullptr;
    QFileDialog *dlgSelectFirmware = nullptr;
    QShortcut *FEscape = nullptr;           // Escape as Cancel, while an upload runs
    QMessageBox *FCloseQuestion = nullptr;  // open while a close during an upload asks

    QStringList FExtraPorts;
    QByteArray FImage;
    int FErrorCode = 0;
    TOutcome FOutcome;
    QStringList FLineWarnings;   // what the line warned of during the last upload
    TUploadSettings FUploadSettings;
    std::unique_ptr<TUploadOperation> FOperation; // made with the window, on its thread
    QString FSettingsPath;
    QString FStartFolder;        // the working directory at start-up, where "..." begins
    bool FUploadTag = false;     // true while a sequence runs
    bool FClosePending = false;  // the window was asked to close during an upload
    bool FStopping = false;      // Stop was called
    bool FShownOnce = false;     // the first show has fitted the window to its screen
    int FPaneHeight = 0;         // the device pane's height when it was folded away
};
