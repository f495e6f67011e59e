#pragma once
// Reading a zarnsim --trace file back: the requests the device received and
// the reply frames it put on the line, each tied to the request it answers.
// The simulator's own record of what happened, so a test can judge an
// upload's outcome without trusting what the uploader believed.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

struct TSimRequest
{
    quint32 Number = 0; // from 1 over the simulator's lifetime
    int Command = 0;
    int Address = -1;   // a block write's address, else -1
    double At = 0;      // seconds since the simulator started: when it arrived
};

// A reply frame as the host's parser can find it on the line (start byte,
// length 1..65, both checksums right): a flipped bit, a dropped reply or a
// false start leave none.
struct TSimReply
{
    quint32 Request = 0; // the request whose burst carried it
    bool Ok = false;     // an OK reply; else an error reply
    int Code = 0;        // an error reply's code byte, -1 when it has none
    double At = 0;       // when its burst went out
};

class SimTrace
{
public:
    // Empty when the file cannot be read.
    static SimTrace read(const QString &path);
    static SimTrace parse(const QByteArray &trace);

    QList<TSimRequest> Requests;  // in order of arrival
    QList<TSimReply> Replies;     // in order on the line
    QByteArray Sent;              // every byte sent, in order
    QByteArray Text;              // what was sent outside valid reply frames

    const TSimRequest *request(quint32 number) const;
};
