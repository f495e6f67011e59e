#include "SimTrace.h"

#include "Wire.h"

#include <QFile>

SimTrace SimTrace::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parse(file.readAll());
}

SimTrace SimTrace::parse(const QByteArray &trace)
{
    // Lines: "<seconds> rx #N CE ..." for a request received, "<seconds> tx
    // #N <kind> XX ..." for a piece of bytes sent in answer to request N,
    // "<seconds> -- #N <note>" for notes.
    SimTrace result;
    QList<quint32> owner; // for each byte sent, the request it answered
    QList<double> sentAt;
    for (const QByteArray &line : trace.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 4 || !fields[2].startsWith('#'))
            continue;
        const double at = fields[0].toDouble();
        const quint32 number = fields[2].mid(1).toUInt();
        if (fields[1] == "rx") {
            const QByteArray frame = QByteArray::fromHex(fields.mid(3).join());
            if (frame.size() < 5)
                continue;
            TSimRequest request;
            request.Number = number;
            request.Command = quint8(frame[3]);
            if (request.Command == Wire::CMD_WRITE_BLOCK && frame.size() >= 8)
                request.Address = quint8(frame[4]) | quint8(frame[5]) << 8 | quint8(frame[6]) << 16;
            request.At = at;
            result.Requests.append(request);
        } else if (fields[1] == "tx") {
            for (int i = 3; i < fields.size(); ++i) {
                if (fields[i].size() != 2)
                    continue; // the piece's kind
                result.Sent += QByteArray::fromHex(fields[i]);
                owner.append(number);
                sentAt.append(at);
            }
        }
    }

    // Frames are found as the host's receive parser finds them: a start
    // byte, a length of 1..65, the header's Crc8, the body's Crc8; where
    // none begins, the byte is text and the scan goes on at the next one.
    const auto *s = reinterpret_cast<const std::uint8_t *>(result.Sent.constData());
    const int n = int(result.Sent.size());
    int i = 0;
    while (i < n) {
        const std::uint8_t *p = s + i;
        const int l = n - i >= 3 ? p[1] : 0;
        if (p[0] == Wire::DEVICE_START && l >= 1 && l <= Wire::MAX_REPLY_LENGTH && Wire::Crc8(p, 2) == p[2]
            && i + l + Wire::FRAME_OVERHEAD <= n && Wire::Crc8(p + 3, std::size_t(l)) == p[3 + l]) {
            if (p[3] == Wire::REPLY_OK || p[3] == Wire::REPLY_ERROR) {
                TSimReply reply;
                reply.Request = owner[i];
                reply.Ok = p[3] == Wire::REPLY_OK;
                reply.Code = reply.Ok ? 0 : l >= 2 ? p[4] : -1;
                reply.At = sentAt[i];
                result.Replies.append(reply);
            }
            i += l + Wire::FRAME_OVERHEAD;
            continue;
        }
        result.Text += char(p[0]);
        ++i;
    }
    return result;
}

const TSimRequest *SimTrace::request(quint32 number) const
{
    for (const TSimRequest &r : Requests)
        if (r.Number == number)
            return &r;
    return nullptr;
}
