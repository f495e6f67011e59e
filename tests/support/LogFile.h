#pragma once
// Reading the device log back in tests.

#include <QByteArray>
#include <QList>
#include <QString>

// The entries of the log at path, each without its time stamp, its two
// spaces and its "\r\n" (a CR the device sent stays). An entry without a
// well-formed stamp comes back marked "<bad time stamp>", an unterminated
// tail as "<unterminated entry>", so a comparison shows them.
QList<QByteArray> LogEntries(const QString &path);
