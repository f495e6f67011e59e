/*
 * Turns a failure into text and shows it in a modal critical box, or hands it to a replaceable
 * sink kept for the whole process. ShowCurrentError rethrows the exception being handled to pick
 * the message, then passes it to ShowError, which swallows whatever showing it throws.
 */
#include "Gui/ErrorDisplay.h"

#include "Gui/WindowTr.h"
#include "Common/base/Errors.h"
#include "zarn_version.h"

#include <QMessageBox>
#include <utility>

#include <exception>

namespace {

TErrorSink &Sink()
{
    // Starts empty, so the message box is used until SetErrorSink installs something.
    static TErrorSink sink;
    return sink;
}

void ShowMessageBox(QWidget *parent, const QString &message, const QString &hint)
{
    if (hint.isEmpty()) {
        QMessageBox::critical(parent, AppCaption(), message, QMessageBox::Ok);
        return;
    }
    QMessageBox box(QMessageBox::Critical, AppCaption(), message, QMessageBox::Ok, parent);
    box.setInformativeText(hint);
    box.exec();
}

} // namespace

QString AppCaption()
{
    return QStringLiteral("ZARN Firmware Uploader " ZARN_VERSION);
}

TErrorSink SetErrorSink(TErrorSink sink)
{
    return std::exchange(Sink(), std::move(sink));
}

void ShowError(QWidget *parent, const QString &message)
{
    ShowError(parent, message, QString());
}

void ShowError(QWidget *parent, const QString &message, const QString &hint)
{
    try {
        if (Sink())
            Sink()(parent, message);
        else
            ShowMessageBox(parent, message, hint);
    } catch (...) {
        // Showing an error must not raise another one into the event loop.
    }
}

void ShowCurrentError(QWidget *parent)
{
    QString message;
    try {
        // Needs an exception being handled: a bare throw without one ends the program through
        // std::terminate.
        throw;
    } catch (const TZarnError &e) {
        message = e.Message();
    } catch (const std::bad_alloc &) {
        // std::bad_alloc derives from std::exception, so its handler must stay ahead of the
        // general one.
        message = TWindowTr::tr("Недостаточно памяти");
    } catch (const std::exception &e) {
        message = TWindowTr::tr("Внутренняя ошибка: %1").arg(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        message = TWindowTr::tr("Внутренняя ошибка неизвестного вида");
    }
    ShowError(parent, message);
}
