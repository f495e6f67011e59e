// The window's upload, driven offscreen, for the CPU figures of bench/run:
// TfrmMain with the port, the baud rate and the image chosen in its own
// controls, one click on "Upload", and the process's CPU time from the
// click until the upload has ended (all threads, getrusage). Start-up is not
// counted. An error the window would show in a message box is printed and
// ends the run with status 1.
//
//   window_upload PORT IMAGE BAUD
//
// Prints "window_seconds: S" and "window_cpu_s: C"; exit status 0 only when
// the window reports the upload as done.

#include "Common/upload/Upload.h"
#include "Common/wire/ZarnProtocol.h"
#include "Common/base/Errors.h"
#include "Gui/Application.h"
#include "Gui/ErrorDisplay.h"
#include "Gui/frmMain.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>

#include <chrono>
#include <cstdio>

#include <sys/resource.h>

namespace {

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

template <typename T>
T *Control(const TfrmMain &window, const char *name)
{
    T *control = window.findChild<T *>(QLatin1String(name));
    if (!control) {
        std::fprintf(stderr, "window_upload: the window has no %s\n", name);
        std::exit(1);
    }
    return control;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: window_upload PORT IMAGE BAUD\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TZarnApplication app(argc, argv);
    const QString port = QString::fromLocal8Bit(argv[1]);
    const QString image = QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[2]));
    const QString baud = QString::fromLocal8Bit(argv[3]);

    QStringList errors;
    SetErrorSink([&errors](QWidget *, const QString &message) { errors << message; });

    TfrmMain window({port});
    window.show();
    auto *ports = Control<QComboBox>(window, "cbPort");
    auto *rates = Control<QComboBox>(window, "cbBaudrate");
    ports->setCurrentIndex(ports->findText(port));
    rates->setCurrentIndex(rates->findText(baud));
    if (rates->currentIndex() < 0) {
        std::fprintf(stderr, "window_upload: %s baud is not in the window's list\n", argv[3]);
        return 2;
    }
    Control<QComboBox>(window, "cbFirmware")->setEditText(image);
    try {
        window.LoadFirmware(); // enables "Upload"
    } catch (const TZarnError &e) {
        std::fprintf(stderr, "window_upload: %s\n", qPrintable(e.Message()));
        return 1;
    }

    const double cpuBefore = CpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    Control<QPushButton>(window, "btnUpload")->click(); // returns when the upload has ended
    const double cpu = CpuSeconds() - cpuBefore;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();

    for (const QString &error : errors)
        std::fprintf(stderr, "window_upload: %s\n", qPrintable(error));
    const QString status = Control<QLabel>(window, "lblStatus")->text();
    if (!errors.isEmpty() || window.ErrorCode() != ERR_SUCCESS || status != ErrorText(ERR_SUCCESS)) {
        std::fprintf(stderr, "window_upload: the upload did not succeed: %s\n", qPrintable(status));
        return 1;
    }
    std::printf("window_seconds: %.6f\nwindow_cpu_s: %.4f\n", wall, cpu);
    return 0;
}
