#pragma once
// What the window tests share: a fresh working directory per test (the
// settings file and the log go there), the central error display captured
// instead of a modal box, and helpers that drive the window's own controls.

#include "Common/wire/ZarnProtocol.h"
#include "Gui/ErrorDisplay.h"
#include "Gui/frmMain.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

class TWindowFixture
{
public:
    TWindowFixture()
        : FOldDir(QDir::currentPath()),
          FPreviousSink(SetErrorSink([this](QWidget *, const QString &message) { Errors << message; }))
    {
        if (FDir.isValid())
            QDir::setCurrent(FDir.path());
    }
    ~TWindowFixture()
    {
        SetErrorSink(FPreviousSink);
        QDir::setCurrent(FOldDir);
    }
    TWindowFixture(const TWindowFixture &) = delete;
    TWindowFixture &operator=(const TWindowFixture &) = delete;

    bool IsValid() const { return FDir.isValid(); }
    QString Path(const QString &name) const { return FDir.filePath(name); }
    QString SettingsFile() const { return Path(QStringLiteral("ZarnFirm.ini")); }

    QString Write(const QString &name, const QByteArray &bytes) const
    {
        const QString path = Path(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            qFatal("cannot write test file %s", qPrintable(path));
        return path;
    }
    QByteArray Read(const QString &name) const
    {
        QFile file(Path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Every text the central error display received, in order.
    QStringList Errors;

private:
    QTemporaryDir FDir;
    QString FOldDir;
    TErrorSink FPreviousSink;
};

template <typename T>
T *Control(const TfrmMain &window, const char *name)
{
    T *control = window.findChild<T *>(QLatin1String(name));
    if (!control)
        qFatal("the window has no %s", name);
    return control;
}

inline QString PanelText(const TfrmMain &window, int panel)
{
    const QByteArray name = "StatusPanel" + QByteArray::number(panel);
    return Control<QLabel>(window, name.constData())->text();
}

inline void SelectText(QComboBox *box, const QString &text)
{
    box->setCurrentIndex(box->findText(text));
}

// Runs action with the window's real message boxes (its central error
// display, not the fixture's capture); the first box that opens is handed
// to read, then accepted.
inline void WithRealMessageBox(const std::function<void()> &action, const std::function<void(QMessageBox *)> &read)
{
    const TErrorSink capture = SetErrorSink({});
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        read(box);
        box->accept();
    });
    poll.start();
    action();
    SetErrorSink(capture);
}

// Clicks "..." and, in the file dialog that opens, picks path and confirms.
// dialogCheck (optional) sees the dialog first.
template <typename Check>
void Browse(TfrmMain &window, const QString &path, Check dialogCheck)
{
    bool handled = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll.stop();
        handled = true;
        dialogCheck(dialog);
        // Typed into the name field, as a user would; selectFile() leaves a
        // focused field alone.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (name)
            name->setText(path);
        else
            dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    poll.start();
    QTest::mouseClick(Control<QPushButton>(window, "btnSelectFirmware"), Qt::LeftButton);
    QVERIFY2(handled, "no file dialog opened");
}

inline void Browse(TfrmMain &window, const QString &path)
{
    Browse(window, path, [](QFileDialog *) {});
}

// The window with the simulator's port and 115200 baud selected and image
// loaded from "fw.bin".
struct TUploadRig
{
    TUploadRig(TWindowFixture &fixture, const QString &port, const QByteArray &image)
        : Window(new TfrmMain({port})), FirmwarePath(fixture.Write("fw.bin", image))
    {
        SelectText(Control<QComboBox>(*Window, "cbPort"), port);
        SelectText(Control<QComboBox>(*Window, "cbBaudrate"), QStringLiteral("115200"));
        Control<QComboBox>(*Window, "cbFirmware")->setEditText(FirmwarePath);
        Window->LoadFirmware();
        QObject::connect(Control<QProgressBar>(*Window, "pbUploading"), &QProgressBar::valueChanged,
                         [this](int value) { Progress << value; });
        QObject::connect(Window, &TfrmMain::FrameSent,
                         [this](const QByteArray &frame) { Commands << quint8(frame[3]); });
    }
    ~TUploadRig() { delete Window; }

    QPushButton *Upload() const { return Control<QPushButton>(*Window, "btnUpload"); }
    QString Status() const { return Control<QLabel>(*Window, "lblStatus")->text(); }
    void Click() const { QTest::mouseClick(Upload(), Qt::LeftButton); }
    // Runs action once, from the window's events, as soon as `answered`
    // blocks are written: it comes inside the wait for the next block's
    // reply, where a user's click during an upload comes.
    void AfterBlocks(int answered, std::function<void()> action)
    {
        auto requested = std::make_shared<int>(0);
        QObject::connect(Window, &TfrmMain::FrameSent, Window,
                         [requested, answered, action = std::move(action)](const QByteArray &frame) {
                             if (quint8(frame[3]) == CMD_WRITE_BLOCK && ++*requested == answered + 1)
                                 QTimer::singleShot(0, action);
                         });
    }

    // Whether the frames sent are one whole upload of `blocks` blocks: the
    // enter first, the descriptor, every block, the verify last and once.
    // Steps sent again alone count too: on a machine loaded enough to hold
    // the simulator's answers back, the line's timing may make a few replies
    // doubtful, and the link proves those steps by sending them again.
    bool SentWhole(int blocks) const
    {
        return Commands.size() >= blocks + 3 && Commands.first() == CMD_ENTER_LOADER
            && Commands.count(CMD_DESCRIPTOR) >= 1 && Commands.count(CMD_WRITE_BLOCK) >= blocks
            && Commands.count(CMD_VERIFY) == 1 && Commands.last() == CMD_VERIFY;
    }

    QPointer<TfrmMain> Window;
    QString FirmwarePath;
    QList<int> Progress;      // every value the progress bar was drawn with
    QList<quint8> Commands;   // the command code of every frame sent
};

