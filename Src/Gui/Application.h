#pragma once
// The application object. Its notify() is the backstop behind the handlers'
// own guards: an exception that would cross the event loop is shown in the
// central error display instead.

#include <QApplication>

class TZarnApplication : public QApplication
{
public:
    TZarnApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
